// Histogram beam of the Viterbi decoder, embedded in the decoder context.
//
// Within a frame an entry survives only if its score is strictly above the
// frame's best score so far minus the beam in use. At the start of the next
// frame the beam is narrowed so that at most maxActive entries survive, or
// widened so that at least minActive do, from a histogram of the frame's
// scores in bands of 32 score units below the best score.
//
// Scores are the relative scores stored in the decoder's entries.
#pragma once

#include <cstdint>

struct VitHeu {
  int32_t nbBins;      // number of bins
  int32_t* bins;       // bin b: entries b bands of 32 below the best score; owned
  int32_t beam;        // configured beam: factor x coefficients
  int32_t beamInUse;   // beam applied inside the frame
  int32_t threshold;   // a score must be strictly above it; -20000 before the first entry
  int32_t bestScore;   // best score of the current frame; -20000 before the first entry
  int32_t HeurisBeam;  // histogram beam computed at the start of the frame
  int32_t minActive;   // minimum number of entries kept by the histogram beam
  int32_t maxActive;   // maximum number of entries kept by the histogram beam
  int32_t binsInUse;   // bins from this one on are all 0 (the start-of-frame walk stops there)
};

// Band of a score: floor(s / 32).
inline int32_t VitHeuBand(int32_t s) { return s >> 5; }

// 1 when s is strictly above the threshold, else 0.
inline int VitHeuIsStateValid(VitHeu* heu, int32_t s) { return s > heu->threshold ? 1 : 0; }

// A new best candidate s: 0 when s is not above bestScore; otherwise shifts
// the histogram to the new best's band, sets bestScore = s and threshold =
// s - beamInUse, and answers 1.
int VitHeuChkMax(VitHeu* heu, int32_t s);

// Bin of a score s at or below the best score, clamped to the last bin.
inline int32_t VitHeuBinOf(const VitHeu* heu, int32_t s) {
  int32_t b = VitHeuBand(heu->bestScore) - VitHeuBand(s);
  return b >= heu->nbBins ? heu->nbBins - 1 : b;
}

// One more count in bin b.
inline void VitHeuCount(VitHeu* heu, int32_t b, int32_t delta) {
  heu->bins[b] += delta;
  if (b >= heu->binsInUse) heu->binsInUse = b + 1;
}

// A new entry of score s: VitHeuChkMax(s), then one more count in the bin of
// s. Answers the result of VitHeuChkMax (1: s is the frame's new best).
// Inline: the decoder calls it for every new entry, nearly always below the best.
inline int VitHeuNewState(VitHeu* heu, int32_t s) {
  const int best = s > heu->bestScore ? VitHeuChkMax(heu, s) : 0;
  VitHeuCount(heu, VitHeuBinOf(heu, s), 1);
  return best;
}

// An entry improved from oldScore to newScore: VitHeuChkMax(newScore), then
// its count moves from the old bin to the new one. Answers VitHeuChkMax's result.
inline int VitHeuModState(VitHeu* heu, int32_t oldScore, int32_t newScore) {
  const int best = newScore > heu->bestScore ? VitHeuChkMax(heu, newScore) : 0;
  const int32_t oldBin = VitHeuBinOf(heu, oldScore);
  const int32_t newBin = VitHeuBinOf(heu, newScore);
  if (oldBin != newBin) {
    VitHeuCount(heu, newBin, 1);
    VitHeuCount(heu, oldBin, -1);
  }
  return best;
}

// Start-of-frame update: computes HeurisBeam and beamInUse from the histogram,
// empties it, resets threshold and bestScore to -20000, and returns the frame
// base: the best score of the frame just ended minus the new HeurisBeam.
int32_t VitHeuUpdateSeuils(VitHeu* heu);
