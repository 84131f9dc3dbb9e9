// Run record of the recognizer quendra: everything one run lives in, from
// start-up to the summary. main creates it zero-filled (MkvNbRecoAlloc), every
// driver function takes it, and it is the user pointer given to the utterance
// reader, to the BDL reader's comment callback and to the N-best callbacks.
//
// All per-utterance storage of the driver is preallocated here (solution
// words with their markers, alignment rows, the result line), so that the
// driver allocates nothing per frame or per utterance; the record is about
// half a megabyte and lives on the heap.
#pragma once

#include <cstdint>
#include <cstdio>

#include "nbest/mnbs_synt.h"
#include "quendra/mkv_nb_options.h"
#include "toolkit/tim.h"

struct MkvDsc;
struct VitHlst;
struct VitEtSynt;
struct VitEtSyntFwd;
struct BdlMkv;
struct BdlMkvUtt;
struct FicSearch;
struct SmbList;
struct fsn;

// Fixed sizes of the run record.
inline constexpr int MKV_NB_MAX_WORDS = 10000;  // words of one solution
inline constexpr int MKV_NB_MAX_ALIGN = 25000;  // alignment rows of one solution
inline constexpr int MKV_NB_LINE_SIZE = 30000;  // result line, terminator included
inline constexpr int MKV_NB_NAME_SIZE = 1024;   // file names, terminator included
inline constexpr int MKV_NB_NB_ERRORS = 10;     // utterance error codes 0 to 9

// Frame selection of the current utterance (BDL field Selectframes). All zero
// or null when the utterance has no selection.
struct ValidFrames {
  std::int32_t size;    // highest selectable frame plus one
  std::uint8_t* flags;  // size entries, one per recognition frame number; 1 = decode; [0] unused
  std::int32_t* map;    // [0] first selected frame minus 1, [k] number of the k-th selected frame
};

// Figures of one utterance, or totals of the run.
struct MkvNbRecoStats {
  std::int32_t records;   // utterances added up (0 in the figures of one utterance)
  std::int32_t frames;    // frames decoded
  std::int32_t cpuMs;     // processor milliseconds
  std::int32_t fwdNodes;  // largest count of lattice nodes in use (maxUsed)
  std::int32_t bckNodes;  // largest count of N-best search nodes in use
};

// The run record. Fields marked "owned" are released by MkvNbFree or by the
// end of run in main; the others belong to the run and live to its end.
struct MkvNbReco {
  MkvDsc* mkv;               // model descriptor (owned by the run)
  VitHlst* vit;              // Viterbi decoder (owned by the run)
  BckSynt* bckSynt;          // N-best syntactic layer (owned by the run)
  VitEtSynt* etSynt;         // precompiled back tracking, null unless built
  VitEtSyntFwd* etSyntFwd;   // precompiled forward tracking, null unless -PartialEnd
  std::int32_t nbEtInit;     // entries of etInit
  std::uint32_t* etInit;     // entry states of the selected syntactic classes (owned)
  std::uint32_t* trWords;    // word per empty transition as the N-best search sees it (owned)
  MkvNbRecoOptions options;  // option values

  std::uint32_t solWords[MKV_NB_MAX_WORDS];   // word numbers of the solution being written
  std::int32_t markFrames[MKV_NB_MAX_WORDS];  // end frame of each solution word (Dectm)
  std::int32_t markScores[MKV_NB_MAX_WORDS];  // cumulative score at each word end (Dectm)

  std::int32_t nbFrames;                  // recognition frames of the current utterance
  std::int32_t dropFrames;                // -1 until a partial end, then frames not decoded
  MkvNbSol sol;                           // the solution being written
  std::int32_t errors[MKV_NB_NB_ERRORS];  // utterance errors by code
  ValidFrames validFrames;                // frame selection of the current utterance
  MkvNbRecoStats uttStats;                // figures of the current utterance
  MkvNbRecoStats runStats;                // totals of the run
  TimRecord uttStart;                     // processor time at the start of the current utterance

  FILE* out;                 // result stream; null until the first input opens it
  BdlMkv* bdlMkv;            // utterance list being read with -Bdl, null otherwise
  BdlMkvUtt* utt;            // utterance record, allocated once and reused
  std::int32_t selectField;  // index of "Selectframes" in the list reader's field table

  char dataName[MKV_NB_NAME_SIZE];   // current input file (".f10", or ".bdl" with -Bdl, at start)
  char modelName[MKV_NB_NAME_SIZE];  // completed model file name
  char outName[MKV_NB_NAME_SIZE];    // result file name, "stdout" with -OutStream
  char bdrLine[MKV_NB_LINE_SIZE];    // the result line being built
  char seqName[MKV_NB_NAME_SIZE];    // syntax network file name
  char codName[MKV_NB_NAME_SIZE];    // coding-rule file name
  char* bdrPos;                      // end of the text written so far into bdrLine
  char* bdrBase;                     // start of the solution part of bdrLine

  FicSearch* search;    // directory search in progress, null between patterns
  const char* pattern;  // the file-list value it expands
  fsn* net;             // external syntax network, null without -Syntaxe
  SmbList* codList;     // coding-rule list "List vocabulaire" (owned), null without -Codage
  SmbList* refList;     // reference list "nom" (owned), null without -Apprentissage

  // Alignment rows of the solution being written.
  std::int32_t alTrans[MKV_NB_MAX_ALIGN];    // transition number
  std::int32_t alFrames[MKV_NB_MAX_ALIGN];   // frame
  std::int32_t alScores[MKV_NB_MAX_ALIGN];   // local score (AlSc)
  std::int32_t alGscores[MKV_NB_MAX_ALIGN];  // cumulative score (Gscore)
};

// A new zero-filled run record, or null when memory runs out.
MkvNbReco* MkvNbRecoAlloc();

// Deletes the rules list when it is still there, frees the entry states, the
// transition words and the record. Null accepted. Returns 0.
int MkvNbFree(MkvNbReco* run);
