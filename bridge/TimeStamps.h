// Time-stamp conversion of the bridge.
#pragma once

// Converts a stamp "%Y%m%d_%H%M%S", one separator, three digits of
// milliseconds (20040131_120000_250) read as local time into milliseconds
// since the epoch. The text is cut to its date part (20040131_120000).
// Returns 0 for a text shorter than four characters or a date that does not
// parse; the milliseconds are read as a decimal number (0 when they hold none).
double TScharTofloat(char* stamp);
