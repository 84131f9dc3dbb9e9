// Helpers of the syntax network's reader, open to the tests.
#pragma once

#include <cstdint>

struct fsn;

// Bucket of the arc (source id, unit) among the 2^20 arc heads.
uint32_t hnet(uint32_t source, uint32_t unit);
// Ends the line at the first occurrence of c, if any.
void CutAt(char* line, char c);
// Reads the next token of text into tok (tokSize bytes, a longer token is
// cut): the number of characters consumed, leading blanks and quotes
// included, or -1 when no token remains (a quoted token without its closing
// quote counts as none).
int Token(const char* text, char* tok, int tokSize);
// Writes "memory", frees the network; returns 0.
int fsn_err_memory(fsn* net, char* errbuf);
