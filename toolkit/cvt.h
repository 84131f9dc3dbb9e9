// CVT: conversion of a text into a 16-bit or 32-bit integer or a single- or
// double-precision real, refusing trailing characters and values out of
// range. Leading white space and a sign are allowed, trailing white space is
// ignored; a text without digits converts to 0 (refused with 257 or 258 when
// it holds a non-blank character). The value is stored whenever both
// pointers are given, also with the codes 257 to 260. Never prints.
#pragma once

inline constexpr unsigned CVT_ERR_INT_SYNTAX = 257;   // integer text followed by other characters
inline constexpr unsigned CVT_ERR_REAL_SYNTAX = 258;  // real text followed by other characters
inline constexpr unsigned CVT_ERR_INT_RANGE = 259;    // integer out of range
inline constexpr unsigned CVT_ERR_REAL_RANGE = 260;   // real number out of range

// -32768 to 32767; out of range stores the low 16 bits. 0, 18, 257, 259.
unsigned CVT_StringToShort(const char* text, short* value);
// 32-bit range (-2147483648 to 2147483647) whatever the width of long. 0, 18, 257, 259.
unsigned CVT_StringToLong(const char* text, long* value);
// 260 when the magnitude is above 1.7e38 or is not 0 and below 3e-39. 0, 18, 258, 260.
unsigned CVT_StringToFloat(const char* text, float* value);
// 260 when the C library reports a range fault. 0, 18, 258, 260.
unsigned CVT_StringToDouble(const char* text, double* value);
