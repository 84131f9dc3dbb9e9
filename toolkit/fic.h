// FIC: file names and directory search.
//
// A name has four parts: drive (always empty here), directory (up to and
// including the last "/"), name (up to the first "." after it) and extension
// (from that "." to the end). Merging completes the parts a name lacks from
// a default name and makes the result absolute and normal (no "./", no
// "../"). Files are opened by merged names with a ready-made error text,
// file dates are given as text, and a wildcard name is expanded into the
// matching entries of its directory.
//
// Every function returns 0, 17 (memory), 18 (missing pointer) or one of the
// FIC codes below. The module never prints: texts go into caller buffers.
// An error-text buffer given to this module must hold FIC_ERROR_TEXT_SIZE
// bytes; every text written into it is cut to fit.
#pragma once

#include <dirent.h>

#include <cstdio>
#include <ctime>

inline constexpr unsigned FIC_ERR_NAME = 353;       // name too long or not mergeable
inline constexpr unsigned FIC_ERR_SIZE = 354;       // destination size below 1
inline constexpr unsigned FIC_ERR_TOO_LONG = 355;   // merged name too long for the destination
inline constexpr unsigned FIC_ERR_OPEN = 356;       // file cannot be opened or created
inline constexpr unsigned FIC_ERR_OPEN_DIR = 358;   // directory cannot be opened
inline constexpr unsigned FIC_ERR_READ_DIR = 359;   // directory cannot be read
inline constexpr unsigned FIC_NO_MORE_FILES = 360;  // normal end of a directory search

// Longest name, part of a name or directory prefix: 1023 characters.
inline constexpr int FIC_NAME_SIZE = 1024;
// Longest name pattern of a search (name and extension parts): 255 characters.
inline constexpr int FIC_PATTERN_SIZE = 256;
// Size of the error-text buffers given to FIC_Fopen, FIC_Open, FIC_Create,
// FIC_FindIni and FIC_FindNext: "%s : %s" with a full name and the system
// text always fits.
inline constexpr int FIC_ERROR_TEXT_SIZE = 2048;

// Text given for a date that cannot be told.
extern const char* FIC_pMonMsgDateUndef;

// One directory search (FIC_FindIni .. FIC_FindEnd).
struct FicSearch {
  char directory[FIC_NAME_SIZE];   // drive and directory of the merged pattern, ends with "/"
  char pattern[FIC_PATTERN_SIZE];  // name and extension pattern ("*" / ".*" for empty parts)
  DIR* stream;                     // open directory, null when it could not be opened
};

// dst = name completed from defaults, absolute and normal. dst may be the
// same buffer as name or defaults. 18; 353 when the names cannot be merged;
// 355 when the merged name has size characters or more (dst untouched).
unsigned FIC_FullName(const char* name, const char* defaults, char* dst, int size);
// The merged name shortened to fit size bytes (FIC_CopyName). 18, 353, 354.
unsigned FIC_XgetName(const char* name, const char* defaults, char* dst, int size);

// fopen of the merged name with mode. 18 (*stream untouched); 353 (*stream
// null); 356 with "%s : %s" (full name, system text) and *stream null.
unsigned FIC_Fopen(const char* name, const char* defaults, const char* mode, char* errorText,
                   FILE** stream);
// open(2) of the merged name with flags and permission bits 0. 18; 353
// (*descriptor untouched); 356 with the error text and *descriptor -1.
unsigned FIC_Open(const char* name, const char* defaults, int flags, char* errorText,
                  int* descriptor);
// creat(2) of the merged name with the permission bits. Codes as FIC_Open.
unsigned FIC_Create(const char* name, const char* defaults, int permissions, char* errorText,
                    int* descriptor);

// Modification date as "Thu  5-Jun-2004 14:03:09", cut to size - 1
// characters; "Date fichier inconnue" when the file status cannot be read.
// 18, 353 (FIC_XgetDate only), 354 when size is below 1.
unsigned FIC_XgetDate(const char* name, const char* defaults, char* dst, int size);
unsigned FIC_FgetDate(FILE* stream, char* dst, int size);
unsigned FIC_GetDate(int descriptor, char* dst, int size);

// Starts a search of the entries matching pattern completed from defaults.
// 18; 17; 353 (also for a name pattern over 255 characters or a directory
// prefix too long to open; no handle); 358 with "%s : %s" (prefix followed
// by ".", system text) when the directory cannot be opened: the handle is
// still handed back and may only be ended.
unsigned FIC_FindIni(const char* pattern, const char* defaults, char* errorText,
                     FicSearch** search);
// dst = directory prefix and the next matching entry, in directory order,
// shortened to size bytes. 18 (also for a handle without directory); 360 at
// the end; 359 with "%s : %s" when reading fails; 321 from the matcher; 353
// when prefix and entry name exceed 1023 characters; 354.
unsigned FIC_FindNext(FicSearch* search, char* errorText, char* dst, int size);
// Closes the directory and frees the handle. 18 for a null handle.
unsigned FIC_FindEnd(FicSearch* search);
