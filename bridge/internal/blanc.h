// Token separators of the bridge's text inputs, shared by its readers.
#pragma once

// True for the six white-space characters of the "C" locale (blank, tab, line
// feed, vertical tab, form feed, carriage return), whatever locale is set.
inline bool est_blanc(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
