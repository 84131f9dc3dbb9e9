// SMB internals shared with the module's tests.
#pragma once

#include <cstdio>

#include "toolkit/smb.h"

// 128 buckets: exclusive OR of all bytes, low 7 bits.
unsigned SMB_HashCode128(const char* name);
// 16384 buckets: (X1 & 127) * 128 + (X0 & 127), X0/X1 the XOR of the bytes at even/odd positions.
unsigned SMB_HashCode16K(const char* name);
// 262144 buckets: ((X2 & 63) << 12) | ((X1 & 127) << 6) | (X0 & 127), Xk the XOR of the bytes at
// positions k mod 3.
unsigned SMB_HashCode256K(const char* name);

// Walks every bucket and fills the statistics (all zero for an empty list).
void SMB_ListStats(const SmbList* list, SmbStats* stats);
// Body of the quoted listings: to stream when given, else to history when
// given, else nowhere (the count is still made).
int SMB_XlstShowFicHst(FILE* stream, Hst* history, const SmbList* list, const char* pattern,
                       int width);
