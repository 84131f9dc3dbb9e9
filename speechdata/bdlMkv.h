// Utterance reader: turns the record lines of a BDL list into utterances
// and feeds each utterance's data (a PRL record, a byte range of a raw file
// or inline blocks following the line) to three callbacks, in the
// processor's byte order.
#pragma once

#include <cstdint>
#include <cstdio>

#include "speechdata/bdl.h"
#include "speechdata/prl_sub.h"

// Source kinds.
inline constexpr int32_t BDLMKV_SRC_PRL = 1;
inline constexpr int32_t BDLMKV_SRC_INLINE = 2;
inline constexpr int32_t BDLMKV_SRC_RAW = 3;

// Data types.
inline constexpr int32_t BDLMKV_TYPE_ALAW = 1;
inline constexpr int32_t BDLMKV_TYPE_MULAW = 2;
inline constexpr int32_t BDLMKV_TYPE_LIN16 = 3;
inline constexpr int32_t BDLMKV_TYPE_VECTOR = 16;

// Result codes; names in BMERR_ErrName.
inline constexpr int32_t BMERR_NO_ERR = 0;
inline constexpr int32_t BMERR_BDL_LINE = 1;
inline constexpr int32_t BMERR_OPEN_PRL = 2;
inline constexpr int32_t BMERR_UTT_MAX_NUM = 3;
inline constexpr int32_t BMERR_PRL_TYPE = 4;
inline constexpr int32_t BMERR_READ_DATA = 5;
inline constexpr int32_t BMERR_WRITE_DATA = 6;

extern const char* const BMERR_ErrName[7];

// Size of a chunk of frames given to the data callback, in bytes.
inline constexpr int BDLMKV_CHUNK = 8192;
// Sizes of the fixed texts of the utterance record.
inline constexpr int BDLMKV_FILE_NAME = 1024;
inline constexpr int BDLMKV_REF_TEXT = 10000;
inline constexpr int BDLMKV_TYPE_NAME = 100;

// List reader.
struct BdlMkv {
  Bdl* bdl;                                                // BDL reader of the list, owned
  int32_t Src, Type, File, Num, Name, Ref, Flags, OffLen;  // field indexes
};

// Utterance record, allocated once and reused.
struct BdlMkvUtt {
  char* ref;                        // refText, or null without reference
  char fileName[BDLMKV_FILE_NAME];  // PRL or raw data file
  char refText[BDLMKV_REF_TEXT];    // Ref field or PRL record name
  int32_t num;                      // PRL record number, from 1
  int32_t flags;                    // Flags field or PRL record value
  int32_t nbCoefFrame;              // values per frame, 0 for samples
  int32_t nbBytesValue;             // 1, 2 or 4
  int32_t src;                      // BDLMKV_SRC_*
  int32_t offset;                   // raw: byte position of the data
  int32_t length;                   // raw: bytes, negative to end of file
  int32_t dataType;                 // BDLMKV_TYPE_*
  char typeName[BDLMKV_TYPE_NAME];  // part of Type before its last "."
  int32_t endian;                   // 0 unspecified, 1 "i", 2 "m"
  int32_t kHz;                      // sampling frequency
  PrlFile* prl;                     // owned PRL handle
  FILE* raw;                        // owned raw stream or null
  BdlMkv* bdlMkv;                   // list of the current utterance, null in PRL-list mode
  void* user;                       // caller's pointer
};

// Callbacks; a non-zero result stops the utterance. msg is the caller's
// message buffer (may be null).
typedef int32_t (*BdlMkvBeginUttCB)(BdlMkvUtt* utt, char* msg);
typedef int32_t (*BdlMkvAddDataUttCB)(BdlMkvUtt* utt, const void* data, int32_t n, char* msg);
typedef int32_t (*BdlMkvEndUttCB)(BdlMkvUtt* utt, int32_t status, char* msg);

// Opens a list (path, or standard input for null) with the utterance
// fields and the caller's extra specification words. Null with a message.
BdlMkv* BdlMkvOpen(const char* path, const char* extraSpec, void* user, BdlCommentCB commentCB,
                   char* msg);
// One utterance from the current record line (null list: from the record
// as the caller filled it). A BMERR_* code or a callback's result.
int32_t BdlMkvProcessUtt(BdlMkv* list, BdlMkvUtt* utt, void* user, BdlMkvBeginUttCB begin,
                         BdlMkvAddDataUttCB addData, BdlMkvEndUttCB end, char* msg);
// Releases the list and its reader (null accepted); 0.
int32_t BdlMkvFree(BdlMkv* list);
// A zero-filled utterance with its own PRL handle; null when out of memory.
BdlMkvUtt* BdlMkvAllocUtt(void);
// Closes the utterance's files and releases it (null accepted); 0.
int32_t BdlMkvFreeUtt(BdlMkvUtt* utt);
// 1 when the current line's fields were decoded into utt, 0 with a message.
int32_t BdlMkvDecodeDataType(BdlMkv* list, BdlMkvUtt* utt, char* msg);
// Decodes the OffLen, Src and Type texts (each may be null) into utt; 1, or
// 0 with a message.
int32_t MkvDecodeDataTypeFromField(BdlMkvUtt* utt, char* msg, const char* src, const char* type,
                                   const char* offLen);
// Opens the utterance's source: 0, or a code 2 to 5 with a message.
int32_t BdlMkvOpenReadUtt(BdlMkvUtt* utt, char* msg);
// Data type guessed from the extension of a PRL file name, 0 when none;
// typeName (BDLMKV_TYPE_NAME bytes) is set when a type is found.
int32_t BdlMkvGuessTypeFromPrlFileName(const char* fileName, char* typeName);
// Brings n bytes into the processor's byte order in place.
void ChkSwapData(BdlMkvUtt* utt, void* data, int32_t n);
// Inline callback installed while an inline utterance is read.
int32_t BdlMkv_InlineBdlCB(Bdl* bdl, const void* data, int32_t n);
// Src and Type texts (at least 128 bytes each) describing utt; 1, or 0
// with a message.
int32_t MkvBuildFieldFromDataType(BdlMkvUtt* utt, char* msg, char* src, char* type);
