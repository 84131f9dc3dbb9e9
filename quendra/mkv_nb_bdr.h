// Result stream of quendra: the BDL lines written per utterance to the ".bdr"
// result file or, with -OutStream, to standard output. speechfusion reads the
// stream as blank-separated tokens, so the field order, widths, blanks and
// semicolons are its interface.
//
// Lines: relayed comment lines of a BDL list, "!EXP:" lines, alignment
// blocks, solution lines (" Sol=" ... " Score=" ...), the last line of each
// utterance (" Last=1 ;"), and "!  ERROR " lines with their standard-error
// copies. A solution line is built in the run record's line buffer and
// written out only when the next solution replaces it or the utterance ends,
// so that the alignment block of a solution comes before its solution line.
//
// Bounds: the line holds MKV_NB_LINE_SIZE - 1 characters; text past that is
// cut. A word list that would not leave room for the fields after it (or a
// solution of more words than its record holds) is left out: no Dec field.
// Error texts are cut at MKV_NB_ERROR_SIZE - 1 characters.
#pragma once

#include <cstdint>

#include "nbest/mnbs_synt.h"

struct MkvNbReco;
struct Bdl;
struct VitBckResult;
struct VitResult;

// Room kept in the line for the fields that follow a word list.
inline constexpr int MKV_NB_LINE_TAIL = 512;
// Size of a formatted error text, terminator included.
inline constexpr int MKV_NB_ERROR_SIZE = 10000;

// Names of the driver's own utterance codes 7, 8 and 9.
extern const char* const LERR_ErrName[3];

// Name of utterance error code 0 to 9 (BMERR_ErrName below 7, LERR_ErrName
// from 7); "[?]" for any other code.
const char* MkvNbErrName(std::int32_t code);

// Puts `prefix` at the start of the line and both positions after it, with
// no "!EXP:" line: each solution line repeats the prefix (the F10 stream
// reader's start of an utterance).
void MkvNbSetBdrPrefix(MkvNbReco* run, const char* prefix);

// Starts the lines of an utterance with `prefix`: with more than one solution
// asked or a syntax network loaded, writes "!EXP:  %s\n" and each solution
// line holds the solution fields only; otherwise each solution line repeats
// the prefix. (The F10 stream reader sets its prefix and both positions
// itself.)
void MkvNbInitBdrLine(MkvNbReco* run, const char* prefix);

// Appends the fields of run->sol at the write position: Sol, Dec, Dectm
// (markers != 0), Score, Gscore, NbFrames, NbDropFrames (-PartialEnd),
// Bnodes and Time (-Verbose).
void MkvNbNxtSolToBdr(MkvNbReco* run, std::int32_t markers);

// Appends the Dec field (frames null) or the Dectm field of run->sol;
// nothing when its word count is negative or the list does not fit.
void MkvNbSolPrintDec(MkvNbReco* run, const std::int32_t* frames, const std::int32_t* scores);

// Writes the alignment lines of n rows (with -Alignement) and rebuilds the
// solution's words (and, with the markers, their frames and scores) from the
// word labels of the empty transitions met. More words than the record
// holds make the word count negative.
void MkvNbPrintAlign(MkvNbReco* run, std::int32_t n, const std::int32_t* transitions,
                     const std::int32_t* frames, const std::int32_t* localScores,
                     const std::int32_t* cumulScores);

// New-solution callback of the N-best layer (user = the run record): writes
// the previous line, the alignment block of the new solution and its fields.
// Always returns sol.
MkvNbSol* MkvNbRecoSolFind(void* run, MkvNbSol* sol, int isReference);

// Fills run->sol from the decoder's result r as solution `number` (0-based):
// its words (a result of more words than the record holds, or a failed one,
// gets a negative count, so no Dec field), its score and 0 backward nodes.
// The score offset is left to the caller.
void MkvNbSolFromResult(MkvNbReco* run, const VitResult* r, std::int32_t number);

// Copies the decoder's word-end frames and scores of r into the marker
// arrays, at most MKV_NB_MAX_WORDS of them.
void MkvNbCopyMarkers(MkvNbReco* run, const VitResult* r);

// The decoder's own solution in run->sol (the free decoding as solution 0
// with a network, or the decoder result as solution 1): alignment block from
// the lattice result b (with -Alignement or the markers; none for 0 rows,
// nor when b is null) and the solution fields.
void MkvNbDecSolToBdr(MkvNbReco* run, const VitBckResult* b);

// Closes the last line of the utterance: " Last=1 ;" and, with -Verbose,
// Fnodes (from b; b may be null), Hsize and Dscore; writes it with a line
// end and flushes the output.
void MkvNbEndBdrLine(MkvNbReco* run, const VitBckResult* b, std::int32_t dscore);

// Counts error `code` (0 to 9) and reports it: "!  ERROR  <name> -> <text> \n"
// on the open output, and unless -OutStream is on with an open output
// "\r ERROR <name> -> <text> (BDL=<data file> LINE=<line>)\n" on standard
// error. Returns 0.
int MkvNbAddError(MkvNbReco* run, std::int32_t code, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Comment callback of the BDL list reader: relays the current input line to
// the open output and flushes it.
void MkvNbBdlComment(Bdl* bdl);
