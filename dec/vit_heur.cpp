#include "dec/vit_heur.h"

#include <cstdlib>
#include <cstring>

#include "dec/internal/vit_heur_internal.h"

namespace {

// Bin of s below the current best score, clamped to the last bin.
int32_t BinOf(const VitHeu* heu, int32_t s) {
  int32_t b = VitHeuBand(heu->bestScore) - VitHeuBand(s);
  return b >= heu->nbBins ? heu->nbBins - 1 : b;
}

}  // namespace

int VitHeuChkMax(VitHeu* heu, int32_t s) {
  if (s <= heu->bestScore) return 0;
  int32_t d = VitHeuBand(s) - VitHeuBand(heu->bestScore);
  int32_t n = heu->nbBins;
  int32_t* bins = heu->bins;
  if (d > 0 && n > 0) {
    if (d >= n) {
      int32_t sum = 0;
      for (int32_t b = 0; b < n; ++b) {
        sum += bins[b];
        bins[b] = 0;
      }
      bins[n - 1] = sum;
    } else {
      // The bins that would move past the last one all land in it.
      int32_t sum = 0;
      for (int32_t b = n - 1 - d; b < n; ++b) sum += bins[b];
      std::memmove(bins + d, bins, static_cast<size_t>(n - 1 - d) * sizeof(int32_t));
      bins[n - 1] = sum;
      std::memset(bins, 0, static_cast<size_t>(d) * sizeof(int32_t));
    }
  }
  heu->bestScore = s;
  heu->threshold = s - heu->beamInUse;
  return 1;
}

int VitHeuNewState(VitHeu* heu, int32_t s) {
  int best = VitHeuChkMax(heu, s);
  heu->bins[BinOf(heu, s)] += 1;
  return best;
}

int VitHeuModState(VitHeu* heu, int32_t oldScore, int32_t newScore) {
  int best = VitHeuChkMax(heu, newScore);
  int32_t oldBin = BinOf(heu, oldScore);
  int32_t newBin = BinOf(heu, newScore);
  if (oldBin != newBin) {
    heu->bins[newBin] += 1;
    heu->bins[oldBin] -= 1;
  }
  return best;
}

int32_t VitHeuUpdateSeuils(VitHeu* heu) {
  int32_t total = 0;
  for (int32_t b = 0; b < heu->nbBins; ++b) total += heu->bins[b];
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
  for (int32_t b = 0; b < heu->nbBins; ++b) {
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
  return 1;
}

void VitHeuFreeBins(VitHeu* heu) {
  std::free(heu->bins);
  heu->bins = nullptr;
  heu->nbBins = 0;
}

void VitHeuClearBins(VitHeu* heu) {
  if (heu->nbBins > 0)
    std::memset(heu->bins, 0, static_cast<size_t>(heu->nbBins) * sizeof(int32_t));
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
