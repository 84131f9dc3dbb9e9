#include "dec/vit_heur.h"

#include <cstdlib>
#include <cstring>

#include "dec/internal/vit_heur_internal.h"

int VitHeuChkMax(VitHeu* heu, int32_t s) {
  if (s <= heu->bestScore) return 0;
  int32_t d = VitHeuBand(s) - VitHeuBand(heu->bestScore);
  int32_t n = heu->nbBins;
  int32_t* bins = heu->bins;
  // Bins from binsInUse on are 0: an empty histogram (the first entry of a
  // frame) has nothing to move.
  const int32_t used = heu->binsInUse < n ? heu->binsInUse : n;
  if (d > 0 && used > 0) {
    if (d >= n) {
      int32_t sum = 0;
      for (int32_t b = 0; b < used; ++b) {
        sum += bins[b];
        bins[b] = 0;
      }
      bins[n - 1] = sum;
      heu->binsInUse = n;
    } else {
      // The bins that would move past the last one all land in it.
      int32_t sum = 0;
      for (int32_t b = n - 1 - d; b < n; ++b) sum += bins[b];
      std::memmove(bins + d, bins, static_cast<size_t>(n - 1 - d) * sizeof(int32_t));
      bins[n - 1] = sum;
      std::memset(bins, 0, static_cast<size_t>(d) * sizeof(int32_t));
      heu->binsInUse = used + d < n ? used + d : n;
    }
  }
  heu->bestScore = s;
  heu->threshold = s - heu->beamInUse;
  return 1;
}

int32_t VitHeuUpdateSeuils(VitHeu* heu) {
  // Bins from binsInUse on are 0: they change neither the total nor the
  // counters, so the walk stops there (see the end of the walk).
  const int32_t used = heu->binsInUse < heu->nbBins ? heu->binsInUse : heu->nbBins;
  int32_t total = 0;
  for (int32_t b = 0; b < used; ++b) total += heu->bins[b];
  int32_t maxA = heu->maxActive;
  int32_t minA = heu->minActive;
  if (maxA > total) {
    maxA = total;
    if (minA > maxA) minA = maxA;
  }
  // Walk the bins best first: bMax is the last bin at which the maximum was
  // used up, bMin the bin at which the minimum was reached.
  int32_t r = maxA;
  int32_t q = minA;
  int32_t bMax = 0;
  int32_t bMin = 0;
  for (int32_t b = 0; b < used; ++b) {
    if (r >= 0) {
      r -= heu->bins[b];
      if (r <= 0) bMax = b;
      if (q > 0) {
        q -= heu->bins[b];
        if (q <= 0) bMin = b;
      }
    }
    heu->bins[b] = 0;
  }
  // Over the remaining empty bins r and q stay as they are: a maximum used
  // up exactly moves bMax to the last bin, and q, still above 0, never
  // reaches 0.
  if (used < heu->nbBins && r == 0) bMax = heu->nbBins - 1;
  heu->binsInUse = 0;
  int32_t hb = heu->beam;
  if (hb > (bMax + 1) * 32) hb = (bMax + 1) * 32;
  if (hb < (bMin + 1) * 32) hb = (bMin + 1) * 32;
  heu->HeurisBeam = hb;
  int32_t inUse = hb + 160;  // five bands of margin
  if (heu->minActive == 0 && inUse > heu->beam) inUse = heu->beam;
  if (inUse > (heu->nbBins - 1) * 32) inUse = (heu->nbBins - 1) * 32;
  heu->beamInUse = inUse;
  int32_t lastBest = heu->bestScore;
  heu->threshold = kVitImpossible;
  heu->bestScore = kVitImpossible;
  return lastBest - hb;
}

int VitHeuAllocBins(VitHeu* heu, int32_t count) {
  auto* bins = static_cast<int32_t*>(std::calloc(count > 0 ? count : 1, sizeof(int32_t)));
  if (bins == nullptr) return 0;
  std::free(heu->bins);
  heu->bins = bins;
  heu->nbBins = count;
  heu->binsInUse = 0;
  return 1;
}

void VitHeuFreeBins(VitHeu* heu) {
  std::free(heu->bins);
  heu->bins = nullptr;
  heu->nbBins = 0;
  heu->binsInUse = 0;
}

void VitHeuClearBins(VitHeu* heu) {
  if (heu->nbBins > 0)
    std::memset(heu->bins, 0, static_cast<size_t>(heu->nbBins) * sizeof(int32_t));
  heu->binsInUse = 0;
}

void VitHeuFitBins(VitHeu* heu) {
  if (VitHeuBand(heu->beam) < heu->nbBins) return;
  int32_t want = VitHeuBand(heu->beam) + 1;
  void* p = std::realloc(heu->bins, static_cast<size_t>(want) * sizeof(int32_t));
  if (p != nullptr) {
    heu->bins = static_cast<int32_t*>(p);
    std::memset(heu->bins + heu->nbBins, 0,
                static_cast<size_t>(want - heu->nbBins) * sizeof(int32_t));
    heu->nbBins = want;
    return;
  }
  if (VitHeuBand(heu->beamInUse) >= heu->nbBins) {
    int32_t cap = (heu->nbBins - 1) * 32;
    heu->beam = heu->beamInUse = heu->HeurisBeam = cap;
  }
}

void VitHeuConfigure(VitHeu* heu, int32_t factor, int32_t minActive, int32_t maxActive,
                     uint32_t nbCoef) {
  if (factor < 5) factor = 5;
  int32_t beam = factor * static_cast<int32_t>(nbCoef);
  heu->beam = heu->beamInUse = heu->HeurisBeam = beam;
  heu->minActive = minActive;
  heu->maxActive = maxActive > minActive ? maxActive : minActive;
  VitHeuFitBins(heu);
}
