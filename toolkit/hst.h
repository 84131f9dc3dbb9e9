// HST: history writer. Writes a running text of what a tool did into a file
// or into a memory text that grows as needed: formatted texts, tokens in a
// re-readable form, quoted strings and whole text files, with lines wrapped
// at a line width and indented. It also reads "History" commands (a keyword
// and ON or OFF) from a text reader into a mask of selections.
//
// Every function returns 0, 17 (memory: the text appended could not be
// written), 18 (missing pointer), 357 (the history file cannot be closed),
// 421 (a wrong History keyword) or the code of a failed open or read.
//
// Choices of this writer:
// - A new writer is at the start of a line (column -1): its first append
//   writes the indentation first.
// - HST_Close closes only a stream that HST_Open opened; the stream given
//   to HST_Init stays open and belongs to its caller.
// - When closing the file fails the stream is gone all the same: the writer
//   is kept (357) and a second HST_Close frees it.
#pragma once

#include <cstdint>
#include <cstdio>

struct TxtReader;

inline constexpr unsigned HST_ERR_KEYWORD = 421;  // History keyword wrong, unknown or misplaced
inline constexpr unsigned HST_ERR_CLOSE = 357;    // the history file cannot be closed

// Selections (status bits) set by HST_ChangeStatus.
inline constexpr std::uint32_t HST_SELECTIONS = 1;
inline constexpr std::uint32_t HST_SYNONYMES = 2;
inline constexpr std::uint32_t HST_FICHIERS = 4;
inline constexpr std::uint32_t HST_CODAGE = 16;
inline constexpr std::uint32_t HST_DECODAGE = 32;
inline constexpr std::uint32_t HST_ALL = 55;

// Size of the buffer in which a formatted text or a copied line is built:
// a single text or copied line longer than HST_BUFFER_SIZE - 1 characters is
// written in pieces of at most that size (copies) or built whole (formats).
inline constexpr int HST_BUFFER_SIZE = 327680;

struct Hst {
  std::int32_t inMemory;    // 0: to the stream; 1: into the memory text
  FILE* stream;             // stream of a file history
  char** buffer;            // caller's pointer to the memory text (reallocated through it)
  std::int32_t used;        // characters in the memory text, without its zero
  std::int32_t capacity;    // bytes allocated for the memory text
  std::int32_t growth;      // bytes added beyond the need at each reallocation (>= 1)
  std::uint32_t status;     // HST_... selections
  std::int32_t indent;      // blanks at the start of each line the writer begins
  std::int32_t column;      // characters on the current line; -1 before its indentation
  std::int32_t indentStep;  // 4, for callers that indent by steps
  std::int32_t lineWidth;   // 100
  std::int32_t ownsStream;  // 1 when HST_Open opened the stream (HST_Close closes it)
};

// A writer on a new file name (in the current directory when bare), opened
// for writing through FIC_Fopen; errorText holds FIC_ERROR_TEXT_SIZE bytes.
// 18; 17; 353; 356 with its text. *history is null on any failure.
unsigned HST_Open(const char* name, char* errorText, Hst** history);
// A writer on an open stream, which stays the caller's. 18; 17.
unsigned HST_Init(FILE* stream, Hst** history);
// A writer into the memory text *buffer (a malloc'd block of capacity bytes,
// or null). A null *buffer starts with no text; a buffer of capacity 0 is
// kept and grown on the first write. The writer reallocates *buffer; the
// caller frees it. Growth below 1 counts as 1. 18; 17.
unsigned HST_InitMem(char** buffer, int capacity, int growth, Hst** history);
// Empties the memory text, sets indent and status to 0 and the column to -1.
unsigned HST_ResetMem(Hst* history);
// Ends the line, closes the stream HST_Open opened, frees the writer and
// clears *history. 18; 357 when the file cannot be closed.
unsigned HST_Close(Hst** history);

// Appends the printf-formatted text with wrapping. 18; 17.
unsigned HST_Append(Hst* history, const char* format, ...);
// Ends the current line, then appends the formatted text. 18; 17.
unsigned HST_Newline(Hst* history, const char* format, ...);
// Appends a token as is when it is empty, made of letters, digits, "$" and
// "_", or a single character other than '"'; else quoted. 18; 17.
unsigned HST_AppendToken(Hst* history, const char* token);
// Appends the text between double quotes, "\" and '"' escaped. 18; 17.
unsigned HST_AppendString(Hst* history, const char* text);
// Copies a text file into the history on lines of their own, or writes
// "Fichier non trouve = " and the quoted name (the open text in errorText,
// FIC_ERROR_TEXT_SIZE bytes). 18; 17.
unsigned HST_Copy(Hst* history, char* errorText, const char* name);
// Reads a keyword (SELECTIONS, SYNONYMES, FICHIERS, CODAGE, DECODAGE, ALL,
// or their first two or more letters, any case) and an optional ON or OFF,
// and sets or clears its bits. errorText holds TXT_ERROR_TEXT_SIZE bytes.
// 18; the code of a failed read; 421 with its diagnostic.
unsigned HST_ChangeStatus(Hst* history, TxtReader* reader, char* errorText);
