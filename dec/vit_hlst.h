// Frame-synchronous Viterbi decoder.
//
// For one model the decoder keeps the active HMM states of the current frame,
// each with the best partial-path score that reaches it, and advances them one
// recognition frame at a time: first through the acoustic transitions, which
// consume the frame and are scored with its pdf costs (best state of the
// previous frame first), then through the empty transitions, which consume no
// frame and may carry a word. The histogram beam prunes; words go to the
// word-history tree (VitPile), paths to the back-track lattice (VitBck).
//
// Scores: signed 32-bit log-domain values, higher is better; pdf costs are
// positive, lower is better; -20000 is the impossible score. An entry's score
// is stored relative to a per-frame base: score + scoreOffset is its
// normalised score (Score, relative to pdf 0 of each frame), and
// score + scoreOffset + constSum its full Viterbi score (Gscore).
#pragma once

#include <cstdint>

#include "dec/vit_heur.h"

struct MkvDsc;
struct VitResult;
struct VitPile;
struct PdfVar;
struct CoefVar;
struct VitBck;

// One active state.
struct VitHlstEntry {
  int32_t score;      // relative to the frame base
  uint32_t pileElem;  // word-history element at the end of the best path into the state
  uint32_t wordBits;  // pending word and, with a mask, the path's frame count
  uint32_t state;     // model state
};

// Work record of one pending expansion of empty transitions (see
// VitHlstViterbiTransVidesEtat); internal.
struct VitHlstExpand;

// Work record of one acoustic transition taken in a frame (see
// VitHlstViterbiTransAcous); internal.
struct VitHlstAcousStep;

// Per state, what the acoustic step reads of it; internal.
struct VitHlstAcousState {
  uint32_t firstAcousTr;
  uint32_t nbAcousTr;
};

struct VitHlst {
  MkvDsc* mkvDsc;             // the model; not owned
  VitResult* result;          // word result of the record; owned
  int32_t scoreOffset;        // stored score + scoreOffset = normalised score
  int32_t constSum;           // sum of (frameConst - cost of pdf 0) over the frames
  uint32_t bestState;         // state of the best entry of the current frame; 0 when none
  VitHeu heu;                 // histogram beam
  uint32_t nbFramesDone;      // recognition frames decoded in the record
  uint32_t nbNew;             // 1 + entries in newEntries (entry 0 unused)
  VitHlstEntry* newEntries;   // nbStates + 1 entries of the current frame; owned
  uint32_t* newMap;           // state -> index in newEntries, 0 = inactive; owned
  uint32_t nbOld;             // as nbNew, previous frame
  VitHlstEntry* oldEntries;   // previous frame's entries; owned
  uint32_t* oldMap;           // as newMap, for oldEntries; owned
  uint32_t* lastElemByState;  // per state, last word-history element pushed (a hint); owned
  VitPile* pile;              // word-history tree; owned
  uint32_t mskNumMot;         // word-bits mask; 0 = no frame marks
  PdfVar* pdfVar;             // pdf scoring state; owned
  CoefVar* coefVar;           // coefficient window; owned
  int32_t* vocPenalty;        // per empty transition, added when it is taken; owned
  VitBck* bck;                // back-track lattice; owned
  // Work areas of the empty-transition expansion, sized at creation.
  VitHlstExpand* expandStack;  // nbStates + 1 pending expansions
  uint8_t* expanding;          // per entry index: 1 while its expansion is pending
  VitHlstAcousStep* trSteps;   // the acoustic transitions taken in a frame, with their costs
  // Copies of the model's state records, compact so that the per-entry
  // reads of the two steps stay in the first-level cache.
  VitHlstAcousState* acousStates;  // per state, its acoustic transitions
  uint8_t* withEmpty;              // per state, 1 when it has empty transitions
};

// Creates the decoder for `mkv` with a pdf state of `block` frames and `mode`
// (2 lazy, 1 eager), a word-history tree of `pileSize` initial elements (with
// extension records when `extPile` is not 0) and a result with room for
// `maxWords` words. Beam: 25 x coefficients, minimum 0, maximum 200000
// active states. The lattice has no nodes until VitHlstAllocNodesBck.
// Null when any allocation fails (nothing is left allocated).
VitHlst* VitHlstAllocMemoryExt(MkvDsc* mkv, uint32_t block, int32_t mode, uint32_t pileSize,
                               uint32_t maxWords, uint32_t extPile);

// VitHlstAllocMemoryExt without extension records.
VitHlst* VitHlstAllocMemory(MkvDsc* mkv, uint32_t block, int32_t mode, uint32_t pileSize,
                            uint32_t maxWords);

// Frees the decoder and everything it owns; null accepted. Returns 0.
int VitHlstFreeMemory(VitHlst* h);

// Gives the lattice `nodes` nodes; returns the number allocated (0 when nodes
// is 0, the allocation failed or h is null).
uint32_t VitHlstAllocNodesBck(VitHlst* h, uint32_t nodes);

// n not 0: reserves the high bits of the word fields for frame counters and
// returns the mask s of the low bits that hold transition numbers (all ones
// up to the highest bit of max(n, nbEmptyTrans)). n = 0: changes nothing and
// returns the complement of the current mask (-1 without frame counters).
uint32_t VitHlstSetMskNumMot(VitHlst* h, uint32_t n);

// Starts a new record from state 0 (normalised score -HeurisBeam) and the
// `count` initial states (normalised score 0), then expands their empty
// transitions. Resets the coefficient window, the pdf state and the result.
void VitHlstNewRecognition(VitHlst* h, uint32_t count, const uint32_t* initStates);

// Hands a coefficient frame to the pdf state and decodes every frame it can
// score now. Returns 0.
int VitHlstNewFramePdfCoef(VitHlst* h, const float* coefs);

// Acoustic step of one frame with the frame's pdf costs (indexed by pdf; a
// cost of 0 or less is computed on demand).
void VitHlstViterbiTransAcous(VitHlst* h, const int32_t* costs);

// Word push and empty transitions of new entry `entry`; entries below `limit`
// that a better path reaches are expanded again at once.
void VitHlstViterbiTransVidesEtat(VitHlst* h, uint32_t entry, uint32_t limit);
