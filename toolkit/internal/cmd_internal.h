// Helpers of the CMD module shared by its declaration and parsing code.
#pragma once

// Writes a definition error on standard error: the header naming the
// declaring function, then the message formatted with its arguments.
void CMD_Error(const char* function, const char* format, ...);

// 0 when the first n characters of a and b are equal ignoring letter case
// (C locale); a text that ends before n characters equals only a text that
// ends at the same place. n below 1 always gives 0. Otherwise non-zero.
int CMD_CmpString(const char* a, const char* b, int n);
