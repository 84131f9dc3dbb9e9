// Helpers of the hash table, open to the tests.
#pragma once

#include <cstdint>

// h = 9h + c over the bytes of key taken as signed 8-bit values (unsigned
// 32-bit arithmetic).
uint32_t hashfonc(const char* key);
