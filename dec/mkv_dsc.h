// Model descriptor: the recognizer's in-memory acoustic model (HMM network,
// vocabulary, syntactic classes, coefficient and pdf descriptors).
//
// Built once per run from a GKX or GKZ model (mkv_gkx.h, mkv_gkz.h), read-only
// afterwards. The descriptor owns every array, its three texts, the transition
// weights and both sub-descriptors. Every array and text is a C library heap
// block (calloc or malloc), released with free by MkvDscFreeMemory.
#pragma once

#include <cstdint>
#include <cstdio>

struct CoefDsc;
struct PdfDsc;

// One state of the network. The transitions leaving the state are two
// contiguous runs of MkvDsc::trans: nbEmptyTr empty ones from firstEmptyTr
// (all below MkvDsc::nbEmptyTrans) and nbAcousTr acoustic ones from
// firstAcousTr (all at or above it).
struct MkvEtat {
  uint32_t nbEmptyTr;     // empty transitions leaving the state
  uint32_t nbAcousTr;     // acoustic transitions leaving the state
  uint32_t firstEmptyTr;  // index of the first empty transition
  uint32_t firstAcousTr;  // index of the first acoustic transition
  const char* name;       // inside MkvDsc::stateText, or null (model without state names)
};

// One transition. For an empty transition (index < nbEmptyTrans) label is a
// word index (0 = no word); for an acoustic one it is a pdf index into
// PdfDsc::pdfs. score is in integer score units, higher is better.
struct MkvTrans {
  uint32_t fromState;
  uint32_t toState;
  uint32_t label;
  int32_t score;
};

// One syntactic class and the state where its network starts.
struct MkvClasSynt {
  const char* name;  // inside MkvDsc::classText
  uint32_t entryState;
};

// States 0 .. nbStates-1; state 0 starts every recognition, state nbStates-1
// is the final state. Word 0 stands for no word.
struct MkvDsc {
  uint32_t nbStates;
  MkvEtat* states;
  uint32_t nbTrans;
  uint32_t nbEmptyTrans;  // transitions 0 .. nbEmptyTrans-1 are the empty ones
  MkvTrans* trans;
  uint32_t nbWords;
  const char** words;  // nbWords pointers into wordText
  uint32_t nbClasses;
  MkvClasSynt* classes;
  uint32_t wordTextSize;
  char* wordText;
  uint32_t stateTextSize;
  char* stateText;
  uint32_t classTextSize;
  char* classText;
  CoefDsc* coefDsc;
  PdfDsc* pdfDsc;
  int32_t* transWeights;  // one per transition, carried from the model file, unused
};

// A new zero-filled descriptor, or null when memory runs out.
MkvDsc* MkvDscAllocMemory();

// Releases the descriptor and everything it owns (absent members are
// skipped, so a partly built descriptor is accepted; null is accepted).
// Always returns null, so that a caller can return its result.
MkvDsc* MkvDscFreeMemory(MkvDsc* dsc);

// entryState of the first class (lowest index) named exactly `name`, or -1.
int32_t MkvDscFindEntryState(const MkvDsc* dsc, const char* name);

// Index of the first class named exactly `name`, or 0xFFFFFFFF.
uint32_t MkvDscFindNumClas(const MkvDsc* dsc, const char* name);

// entryState of class `numClas`, or -1 when numClas >= nbClasses.
int32_t MkvDscGetEntryState(const MkvDsc* dsc, uint32_t numClas);

// Name of class `numClas`, or null when numClas >= nbClasses.
const char* MkvDscGetPtrSynt(const MkvDsc* dsc, uint32_t numClas);

// Name of word `numMot`, or null when numMot >= nbWords.
const char* MkvDscGetPtrMot(const MkvDsc* dsc, uint32_t numMot);

// Writes every word name in index order, one "%s\n" each; a null stream
// writes nothing.
void MkvDscDumpWords(const MkvDsc* dsc, FILE* out);
