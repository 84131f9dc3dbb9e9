// Shared by the decoding benchmarks: a large word-loop model over the pdfs of
// an example model, synthetic frames near its global Gaussian, and the
// checksum that folds their results.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "dec/coef_dsc.h"
#include "dec/mkv_dsc.h"
#include "dec/pdf_sub.h"

namespace benchmodels {

// A word loop over the pdfs of `base`: state 0 -> silence (1) -> words ->
// word end (2) -> silence or the final state. Each word has `len` states with
// a self-loop and a forward transition; its last state carries the word on
// its empty transition to the word end. The pdf and coefficient descriptors
// are borrowed from `base` (cleared before the model is freed).
inline MkvDsc* WordLoop(const MkvDsc* base, uint32_t nbWords, uint32_t len, uint32_t seed) {
  struct T {
    uint32_t from, to, label;
    int32_t score;
  };
  std::mt19937 rng(seed);
  const uint32_t nbPdf = base->pdfDsc->nbPdf;
  const uint32_t nbStates = 4 + nbWords * len;
  const uint32_t fin = nbStates - 1;
  std::vector<std::vector<T>> empty(nbStates), acous(nbStates);
  empty[0].push_back({0, 1, 0, 0});
  acous[1].push_back({1, 1, 0, -4});
  empty[2].push_back({2, 1, 0, -2});
  empty[2].push_back({2, fin, 0, 0});
  acous[fin].push_back({fin, fin, 0, -4});
  for (uint32_t w = 0; w < nbWords; ++w) {
    uint32_t first = 3 + w * len;
    acous[1].push_back({1, first, 1 + static_cast<uint32_t>(rng() % (nbPdf - 1)), -7});
    for (uint32_t k = 0; k < len; ++k) {
      uint32_t s = first + k;
      uint32_t pdf = 1 + static_cast<uint32_t>(rng() % (nbPdf - 1));
      acous[s].push_back({s, s, pdf, -4});
      if (k + 1 < len) {
        acous[s].push_back({s, s + 1, 1 + static_cast<uint32_t>(rng() % (nbPdf - 1)), -7});
      } else {
        empty[s].push_back({s, 2, 1 + w % (base->nbWords - 1), 0});
      }
    }
  }
  MkvDsc* m = MkvDscAllocMemory();
  m->nbStates = nbStates;
  m->states = static_cast<MkvEtat*>(std::calloc(nbStates, sizeof(MkvEtat)));
  std::vector<T> all;
  for (uint32_t s = 0; s < nbStates; ++s) all.insert(all.end(), empty[s].begin(), empty[s].end());
  m->nbEmptyTrans = static_cast<uint32_t>(all.size());
  for (uint32_t s = 0; s < nbStates; ++s) all.insert(all.end(), acous[s].begin(), acous[s].end());
  m->nbTrans = static_cast<uint32_t>(all.size());
  m->trans = static_cast<MkvTrans*>(std::calloc(all.size(), sizeof(MkvTrans)));
  uint32_t i = 0;
  for (int pass = 0; pass < 2; ++pass) {
    for (uint32_t s = 0; s < nbStates; ++s) {
      const auto& run = pass == 0 ? empty[s] : acous[s];
      MkvEtat& st = m->states[s];
      (pass == 0 ? st.firstEmptyTr : st.firstAcousTr) = i;
      (pass == 0 ? st.nbEmptyTr : st.nbAcousTr) = static_cast<uint32_t>(run.size());
      for (const T& t : run) m->trans[i++] = {t.from, t.to, t.label, t.score};
    }
  }
  m->nbWords = base->nbWords;
  m->words = base->words;  // borrowed
  m->pdfDsc = base->pdfDsc;
  m->coefDsc = base->coefDsc;
  return m;
}

inline void FreeBorrowing(MkvDsc* m) {
  if (m == nullptr) return;
  m->words = nullptr;
  m->pdfDsc = nullptr;
  m->coefDsc = nullptr;
  MkvDscFreeMemory(m);
}

// Frames near the global Gaussian of the model (spread 600 on the inputs),
// drifting so that different words win over time.
inline std::vector<int16_t> SyntheticFrames(uint32_t frames, uint32_t nbIn) {
  std::mt19937 rng(2026);
  std::normal_distribution<double> noise(0.0, 250.0);
  std::vector<int16_t> out(static_cast<size_t>(frames) * nbIn);
  std::vector<double> drift(nbIn, 0.0);
  for (uint32_t f = 0; f < frames; ++f) {
    for (uint32_t c = 0; c < nbIn; ++c) {
      if (f % 20 == 0) drift[c] = noise(rng) * 1.5;
      out[static_cast<size_t>(f) * nbIn + c] = static_cast<int16_t>(drift[c] + noise(rng));
    }
  }
  return out;
}

// FNV-1a over 32-bit values.
struct Checksum {
  uint64_t value = 0xcbf29ce484222325ull;
  void Add(uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      value ^= (v >> (8 * i)) & 0xffu;
      value *= 0x100000001b3ull;
    }
  }
  void Add(int32_t v) { Add(static_cast<uint32_t>(v)); }
};

}  // namespace benchmodels
