// Decoder helpers shared by the decoder's own modules (frame step, end
// entry, word-bits decoding).
#pragma once

#include <cstdint>

#include "dec/mkv_dsc.h"
#include "dec/vit_hlst.h"

// One frame with the costs the pdf state handed out: frame count, pile and
// lattice frame, acoustic step, empty steps, then the purges when due. Used
// by the coefficient-frame entry, the raw-frame entry and the end-of-record
// flush.
void VitHlstDecodeFrame(VitHlst* h, const int32_t* costs);

// Entry index of the final state (the model's last state); when it is not
// active and `orBest`, of the best state of the current frame. 0 when none.
// `fromBest`, when not null, tells whether the best state's entry was taken.
inline uint32_t VitHlstEndEntry(const VitHlst* h, bool orBest, bool* fromBest = nullptr) {
  uint32_t k = h->newMap[h->mkvDsc->nbStates - 1];
  bool best = false;
  if (k == 0 && orBest) {
    k = h->newMap[h->bestState];
    best = k != 0;
  }
  if (fromBest != nullptr) *fromBest = best;
  return k;
}

// With a word-bits mask, the low part of a pushed word value holds the
// number of the empty transition plus one (so that transition 0 is recorded
// too); 0 means no word. This gives the transition number of a pushed value.
inline uint32_t VitHlstWordBitsTrans(const VitHlst* h, uint32_t value) {
  return (value & ~h->mskNumMot) - 1;
}

// Frame count stored in the high part of a pushed word value.
inline uint32_t VitHlstWordBitsFrame(const VitHlst* h, uint32_t value) {
  uint32_t m = h->mskNumMot;
  if (m == 0) return 0;
  uint32_t shift = 0;
  while (((m >> shift) & 1u) == 0) ++shift;
  return (value & m) >> shift;
}
