// STR: white-space compaction, wildcard matching and code-page conversion.
//
// Patterns: "*" stands for any run of characters (possibly empty), "?" and
// "%" for exactly one character; every other character stands for itself.
// There is no escape character. White space is that of the "C" locale
// (blank, tab, line feed, vertical tab, form feed, carriage return).
//
// Every function returns 0 on success or STR_ERR_TOO_LONG (321) when a text
// does not fit its destination. The module never prints and keeps no state.
#pragma once

// Text too long for the destination (or for a matcher work buffer).
inline constexpr unsigned STR_ERR_TOO_LONG = 321;

// Size of each work buffer of the matchers: a compacted text or pattern has
// at most STR_WILD_SIZE - 1 characters.
inline constexpr int STR_WILD_SIZE = 8192;

// Code-page tables, 256 bytes each, indexed by the source byte. Bytes 0x00
// to 0x7F map to themselves; bytes without a counterpart map to '#'.
extern const unsigned char STR_maTableDecToPc[256];     // ISO 8859-1 -> code page 437
extern const unsigned char STR_maTablePcToDec[256];     // code page 437 -> ISO 8859-1
extern const unsigned char STR_maTableDecToAscii[256];  // ISO 8859-1 -> ASCII without accents
extern const unsigned char STR_maTablePcToAscii[256];   // code page 437 -> ASCII without accents

// dst = text without leading and trailing white space, each inner run of
// white space replaced by one blank. A null text gives the empty text.
// 321 when the result has size characters or more (dst then holds at most
// size bytes: the result cut to size - 1 characters and terminated, or
// nothing when size is below 1).
unsigned STR_Compacte(const char* text, char* dst, int size);
// The same as STR_Compacte.
unsigned STR_CopyTrim(const char* text, char* dst, int size);

// *match = 1 when the compacted pattern matches the whole compacted text,
// byte for byte (case-sensitive), else 0. An empty (or null) text or pattern
// matches nothing. 321 when either does not compact into STR_WILD_SIZE
// bytes (*match is then left alone).
unsigned STR_MatchWild(const char* text, const char* pattern, int* match);
// The same after upper-casing both compacted texts ("C" locale: a to z).
unsigned STR_CompareWild(const char* text, const char* pattern, int* match);
// *included = 1 when the pattern outer covers the pattern inner: every text
// that inner matches, outer matches too, judged character by character ("*"
// of outer covers any run of inner, "*" included; "?" and "%" of outer cover
// one character of inner other than "*"). 0 when either is empty. 321 as
// above.
unsigned STR_IncludeWild(const char* inner, const char* outer, int* included);

// Code-page conversions of src into dst through one table each, with a
// budget of size bytes. 0 when the text and its terminator fit with one byte
// to spare (length up to size - 2); else 321. A text of size - 1 characters
// is still converted whole and terminated; a longer one is cut to size - 1
// characters and terminated. A size below 1 writes nothing.
unsigned STR_DecToAscii(const char* src, char* dst, int size);  // STR_maTableDecToAscii
unsigned STR_DecToPc(const char* src, char* dst, int size);     // STR_maTableDecToPc
unsigned STR_PcToDec(const char* src, char* dst, int size);     // STR_maTablePcToDec
unsigned STR_PcToAscii(const char* src, char* dst, int size);   // STR_maTablePcToAscii
unsigned STR_DosToIso(const char* src, char* dst, int size);    // STR_maTablePcToDec
unsigned STR_IsoToDos(const char* src, char* dst, int size);    // STR_maTableDecToPc
