// TXT: text reader. Reads structured text files (or texts in memory) token
// by token: lines, blanks and "!" comments are skipped, the directive lines
// "#include", "#define" and "#undef" are run (any other "#" line goes to a
// hook of the caller), tokens naming a synonym are replaced by its text, and
// the position of every token is kept for the diagnostics.
//
// Every function returns 0, 17 (memory), 18 (missing pointer), 357 (a file
// cannot be closed) or one of the TXT codes below; the opening codes of FIC
// (353, 356) come back unchanged. Message texts go into a caller buffer that
// must hold TXT_ERROR_TEXT_SIZE bytes; every diagnostic is cut to fit. The
// read faults 385 to 391 and a failed "#include" write a diagnostic with the
// position context; 357, 392 and 393 write none.
//
// Limits: a line holds at most 8190 characters, line end included (longer
// is 386); a full file name at most 1023; includes nest at most
// TXT_MAX_INCLUDE_DEPTH levels (the first file counts as one), deeper is
// TXT_ERR_INCLUDE_DEPTH with an include diagnostic.
#pragma once

#include <cstdint>
#include <cstdio>

#include "toolkit/fic.h"

// Token kinds and end states (the kind member, and the kinds reads hand back).
inline constexpr unsigned short TXT_SEPARATOR = 0x0800;  // plus the character code (0-255)
inline constexpr unsigned short TXT_SYMBOL = 0x1000;     // run of letters, digits, "_", "$"
inline constexpr unsigned short TXT_STRING = 0x2000;     // double-quoted string (content)
inline constexpr unsigned short TXT_WORD = 0x4000;       // word reads only
inline constexpr unsigned short TXT_VALUE = 0x8000;      // value reads only
inline constexpr unsigned short TXT_END_OF_DATA = 0x0700;
inline constexpr unsigned short TXT_END_OF_LINE = 0x0400;  // end of a directive line
inline constexpr unsigned short TXT_ANY_TOKEN = 0x3800;

inline constexpr unsigned TXT_ERR_READ = 385;             // a line cannot be read
inline constexpr unsigned TXT_ERR_LONG_LINE = 386;        // a line longer than 8190 characters
inline constexpr unsigned TXT_ERR_INCLUDE_NONAME = 387;   // "#include" without a file name
inline constexpr unsigned TXT_ERR_INCLUDE_BADNAME = 388;  // "#include" not followed by a string
inline constexpr unsigned TXT_ERR_ESCAPE = 389;           // bad escape in a string
inline constexpr unsigned TXT_ERR_STRING = 390;           // string not closed on its line
inline constexpr unsigned TXT_ERR_SYNONYM_LOOP = 391;     // synonym used inside its own expansion
inline constexpr unsigned TXT_ERR_VALUE_END = 392;        // TXT_ReadValue: end of data
inline constexpr unsigned TXT_ERR_NOT_VALUE = 393;        // TXT_ReadValue: not a value
inline constexpr unsigned TXT_ERR_TOKEN = 394;            // typed read: wrong class or end of data
inline constexpr unsigned TXT_ERR_INT_END = 395;        // end of data where an integer was expected
inline constexpr unsigned TXT_ERR_FLOAT_END = 396;      // end of data where a real was expected
inline constexpr unsigned TXT_ERR_INCLUDE_DEPTH = 397;  // includes nested too deep
inline constexpr unsigned TXT_ERR_CLOSE = 357;          // a file cannot be closed

inline constexpr int TXT_LINE_SIZE = 8192;  // line and token buffers
inline constexpr int TXT_MAX_INCLUDE_DEPTH = 64;
// Size of every error buffer given to this module (and to HST_ChangeStatus):
// the caller's text, two copies of a line, the synonyms being expanded and
// one line per include level; longer diagnostics are cut.
inline constexpr int TXT_ERROR_TEXT_SIZE = 131072;

struct TxtReader;
struct TxtSynonym;

// Called for "#" lines other than the three directives, with the cursor at
// the first character after the "#" and its blanks. 0 lets reading go on;
// any other value is the result of the read that met the line.
typedef unsigned (*TxtDirectiveHook)(TxtReader* reader, void* argument);

// One include level (the first level is the opened file or memory text).
struct TxtSource {
  std::int32_t inMemory;     // non-zero: the text comes from memory
  char name[FIC_NAME_SIZE];  // full name of the file
  FILE* stream;              // file level: open text stream
  const char* text;          // memory level: the text, read in place
  std::uint32_t offset;      // memory level: read position
  std::uint32_t lineNumber;  // lines read from this level
  std::uint32_t flags;       // 4: a directive line of this level is being read
  char line[TXT_LINE_SIZE];  // current line, with its line end
  const char* savedCursor;   // where the line resumes after an include or a synonym
  TxtSource* parent;         // including level, null for the first
  std::int32_t xcod;         // mark of TXT_OpenXcod, copied to included levels
};

// One "#define": name and text live in one block owned by the record.
struct TxtSynonym {
  char* name;          // start of the block
  std::int32_t hash;   // exclusive-or of the name's character codes
  char* text;          // rest of the "#define" line, line end included
  const char* resume;  // where this text resumes after a nested synonym
  TxtSynonym* outer;   // expansion this one was entered from
  TxtSynonym* next;    // next synonym of the reader
};

// The reader. The token text, kind and length of the last read are its
// first three members; callers read them directly.
struct TxtReader {
  char token[TXT_LINE_SIZE];
  std::uint16_t kind;
  std::uint16_t length;
  const char* base;        // text being scanned (a line or a synonym text)
  const char* tokenStart;  // start of the current token in that text
  const char* cursor;      // next character to scan
  TxtSynonym* expansion;   // innermost synonym being expanded
  TxtSource* source;       // current include level, null when all are closed
  TxtDirectiveHook hook;
  void* hookArgument;
  TxtSynonym* synonyms;  // defined synonyms, most recent first
};

// Message texts (modifiable, so that a program may use its own wording).
extern const char* TXT_pMonLstDecBuff;
extern const char* TXT_pMonLstPosition;
extern const char* TXT_pMonLstDecSyno;
extern const char* TXT_pMonLstCalSyno;
extern const char* TXT_pMonLstSynLine;
extern const char* TXT_pMonLstCurFile;
extern const char* TXT_pMonLstCalFile;
extern const char* TXT_pMonMsgEndData;
extern const char* TXT_pMonMsgBadToken;
extern const char* TXT_pMonMsgTypeExpected;
extern const char* TXT_pMonMsgSepaExpected;
extern const char* TXT_pMonMsgSepaListe;
extern const char* TXT_pMonMsgIntOverflow;
extern const char* TXT_pMonMsgIntBadformat;
extern const char* TXT_pMonMsgIntNovalue;
extern const char* TXT_pMonMsgFloatOverflow;
extern const char* TXT_pMonMsgFloatBadformat;
extern const char* TXT_pMonMsgFloatNovalue;

// Opens the file name completed from defaults as the first level. 18 when
// name, defaults or reader is null (or, from the opening, errorText); 17
// (*reader null); the opening code with its text (no reader, *reader null).
unsigned TXT_Open(const char* name, const char* defaults, TxtDirectiveHook hook, void* hookArgument,
                  char* errorText, TxtReader** reader);
// The same with the xcod mark on every level; 18 for a null errorText.
unsigned TXT_OpenXcod(const char* name, const char* defaults, TxtDirectiveHook hook,
                      void* hookArgument, char* errorText, TxtReader** reader);
// Reads text in place (it must live until the level is closed); name and
// defaults only give the level's full name. *reader is set to null first.
unsigned TXT_OpenMem(const char* name, const char* defaults, TxtDirectiveHook hook,
                     void* hookArgument, unsigned xcod, const char* text, TxtReader** reader);
// Closes every level, frees the synonyms and the reader. 18; 357 when a file
// cannot be closed (the reader stays open at that level; closing again
// goes on from there).
unsigned TXT_Close(TxtReader* reader);

// Plain reads: *kind = the kind of the token read, or an end state.
// errorText may be null (the diagnostics are then lost).
// Next separator, symbol or string.
unsigned TXT_ReadToken(TxtReader* reader, unsigned* kind, char* errorText);
// Next string (when a double quote comes next) or word.
unsigned TXT_ReadWord(TxtReader* reader, unsigned* kind, char* errorText);
// Next value token: 0 with TXT_VALUE; 392 at end of data, 393 for anything
// else (no text; the kind member then holds the end state or TXT_ANY_TOKEN).
unsigned TXT_ReadValue(TxtReader* reader, unsigned* kind, char* errorText);

// Typed reads: on a mismatch the diagnostic (the caller's format text, the
// token found, what was expected, the position) goes into errorText.
// Next basic token whose kind shares a bit with mask; else 394.
unsigned TXT_GetToken(TxtReader* reader, unsigned short mask, unsigned* kind, char* errorText,
                      const char* format, ...);
// Next basic token when it is a separator of the set; else 394.
unsigned TXT_GetDelim(TxtReader* reader, const char* separators, unsigned* kind, char* errorText,
                      const char* format, ...);
// Next value converted (stored on success only): 257/259 (integers), 258/260
// (real), 395/396 at end of data; 257/258 when the token is not a value.
unsigned TXT_GetShort(TxtReader* reader, short* value, char* errorText, const char* format, ...);
unsigned TXT_GetLong(TxtReader* reader, std::int32_t* value, char* errorText, const char* format,
                     ...);
unsigned TXT_GetFloat(TxtReader* reader, float* value, char* errorText, const char* format, ...);
// Next line of the current level, raw, into the token (line end included,
// kind 0); the rest of the current line, synonym expansions included, is
// dropped. 394 at end of data.
unsigned TXT_GetRawLine(TxtReader* reader, char* errorText, const char* format, ...);
// dst = the formatted caller text followed by the position context. 18.
unsigned TXT_ErrorMess(TxtReader* reader, char* dst, const char* format, ...);
