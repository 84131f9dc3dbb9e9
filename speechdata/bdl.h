// BDL record lines: a line-oriented text format of fields "name = value ;".
// Meta lines ("!EXP:") set sticky values, inline lines ("!INL: n") announce
// n raw bytes after the line, other "!" lines and blank lines are comments.
// Also the writer side: quoting, the result-file header lines and a
// changed-field writer.
#pragma once

#include <cstdint>
#include <cstdio>

struct Bdl;

// Comment-line callback: reads the line with BdlGetInputLine.
typedef void (*BdlCommentCB)(Bdl* bdl);
// Inline-block callback: n bytes at data; n == 0 ends the inline data.
typedef int32_t (*BdlInlineCB)(Bdl* bdl, const void* data, int32_t n);

// Flag word of a field.
inline constexpr int32_t BDL_FIELD_REQUIRED = 1;
inline constexpr int32_t BDL_FIELD_STICKY = 2;
inline constexpr int32_t BDL_FIELD_CUT = 4;

// Size that every message buffer given to the BDL reader and to the
// utterance reader must have: messages are cut to fit it.
inline constexpr int BDL_MSG_MAX = 1024;

struct BdlField {
  char* name;        // name as first spelled (free mode: as on the line)
  char* value;       // value of the current line or stored sticky value; null when absent
  int32_t fromMeta;  // 1 when the value came from a meta line
};

struct BdlMeta {
  char* name;   // used in free mode
  char* value;  // value last given on a meta line, null until one is given
};

struct Bdl {
  char* spec;         // copy of the field specification, null in free mode
  int32_t maxFields;  // entries of the field table
  int32_t nbFields;   // entries in use
  int32_t maxMeta;    // entries of the meta table (free mode)
  int32_t nbMeta;     // meta entries in use (free mode)
  int32_t* flags;     // flag word per field
  BdlField* fields;
  BdlMeta* metas;
  int32_t maxLen;      // line buffer size; a line holds maxLen - 2 characters
  char* line;          // current line, cut fields removed
  char* scratch;       // names and values of the current line
  char* metaStore[2];  // stored sticky values, 2 * maxLen bytes each
  FILE* stream;
  int32_t ownStream;  // 1 when BdlFree closes the stream
  int32_t lineNum;    // lines read so far
  void* ptUser;
  void* inlinePtUser;
  unsigned char* inlineBuf;
  uint32_t inlineCap;
  int32_t removeMeta;
  BdlCommentCB commentCB;
  BdlInlineCB inlineCB;
  int32_t metaCur;  // meta store used by the last meta line
};

// A reader on an open stream (not owned). spec null selects free mode.
// Null when an allocation fails, spec has no word or a "[" word lacks "]".
Bdl* BdlNewFromStream(FILE* stream, const char* spec, int32_t maxLen);
// Opens path ("rb") and creates a reader that owns the stream; null on failure.
Bdl* BdlNewFromPath(const char* path, const char* spec, int32_t maxLen);
// Reads up to the next record line: 1 record, 0 end of stream, 2 end of an
// inline block (inline callback set), -1 error (status set, message in msg
// when given, at most BDL_MSG_MAX bytes).
int32_t BdlNext(Bdl* bdl, int32_t* status, char* msg);
// Index of the field named name (ASCII case ignored), -1 when there is none.
int32_t BdlFieldIndex(Bdl* bdl, const char* name);
// Value and name of a field of the current line (owned by the reader, valid
// until the next BdlNext); null when the index is out of range or the field
// has no value.
char* BdlFieldValue(Bdl* bdl, int32_t index);
char* BdlFieldName(Bdl* bdl, int32_t index);
// 1 when the field's value comes from a meta line, else 0.
int32_t BdlIsMetaValue(Bdl* bdl, int32_t index);
// Fields of the specification, or in free mode of the current line.
int32_t BdlGetFieldsNum(Bdl* bdl);
// Number of the line last read (from 1), -1 for a null reader.
int32_t BdlGetLineNum(Bdl* bdl);
// The current line without its line end and without its cut fields.
char* BdlGetInputLine(Bdl* bdl);
// The caller's pointers, the meta-line flag (non-zero: meta lines do not
// reach the comment callback) and the callbacks; a setter ignores a null
// reader.
void BdlSetPtUser(Bdl* bdl, void* pt);
void* BdlGetPtUser(Bdl* bdl);
void BdlSetInlinePtUser(Bdl* bdl, void* pt);
void* BdlGetInlinePtUser(Bdl* bdl);
void BdlSetRemoveMeta(Bdl* bdl, int32_t flag);
void BdlSetCommentCB(Bdl* bdl, BdlCommentCB cb);
void BdlSetInlineCB(Bdl* bdl, BdlInlineCB cb);
// Releases the reader (null accepted), closing the stream it owns.
void BdlFree(Bdl* bdl);
// 0 when a and b are equal without regard to ASCII case.
int mystricmp(const char* a, const char* b);

// Writer side.
struct BdlOutField {
  char* name;            // owned copy
  char lastValue[1000];  // value last written, empty at creation
};

// 1 when text holds one of ";\" \t\n\r".
int BdlValueNeedsQuotes(const char* text);
// Writes text in double quotes, inner double quotes escaped, then a NUL;
// 0 when it fits in size - 1 characters, else the characters written
// (size - 1, no NUL).
int BdlValueEscapeDoubleQuotes(const char* text, char* out, int size);
// Writes the two header lines "! prog Version v" and "!CMD: @time  args".
void BdlOut_PrintCmd(FILE* out, const char* version, int argc, const char* const* argv);
// A field of the changed-field writer with a copy of name (null taken as
// ""); null when out of memory. BdlOut_FieldFree releases it (null
// accepted) and returns 0.
BdlOutField* BdlOut_FieldAlloc(const char* name);
int BdlOut_FieldFree(BdlOutField* field);
// Pairs (BdlOutField*, const char* value) ended by a null record: appends
// " name=value ;" for each changed value; the characters written.
int BdlOut_GetChange(char* out, ...);
