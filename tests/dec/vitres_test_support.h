// Helpers of the decoder result, accessor, alignment and precompiled
// back-tracking tests: a decoder over a tiny model fed with cost tables,
// random small models, syntactic classes, and the words of a lattice path.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dec/internal/vit_hlst_internal.h"
#include "dec/mkv_dsc.h"
#include "dec/pdf_sub.h"
#include "dec/vit_hlst.h"
#include "dec/vit_hlst_acc.h"
#include "dec/vit_hlst_bck.h"
#include "dec/vit_res.h"
#include "vit_test_models.h"

namespace vitres {

using Costs = std::vector<std::vector<int32_t>>;
using vittest::Tr;

constexpr int32_t kWideFactor = 100000;  // a beam that prunes nothing

// One decoder over one model (owned), fed cost tables frame by frame.
class Decoder {
 public:
  explicit Decoder(MkvDsc* m, int32_t factor = kWideFactor, uint32_t nodes = 0,
                   uint32_t extPile = 0, uint32_t maxWords = 10, uint32_t pileSize = 10)
      : m_(m) {
    h_ = VitHlstAllocMemoryExt(m, 1, 2, pileSize, maxWords, extPile);
    if (h_ == nullptr) std::abort();
    VitHlstSetHeurEx(h_, factor, 0, 2000000);
    if (nodes != 0 && VitHlstAllocNodesBck(h_, nodes) != nodes) std::abort();
  }
  ~Decoder() {
    VitHlstFreeMemory(h_);
    MkvDscFreeMemory(m_);
  }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  VitHlst* h() { return h_; }
  MkvDsc* model() { return m_; }

  void Start(const std::vector<uint32_t>& init = {}) {
    VitHlstNewRecognition(h_, static_cast<uint32_t>(init.size()), init.data());
    startBeam_ = -h_->scoreOffset;
  }
  void Feed(const Costs& costs) {
    for (const auto& c : costs) VitHlstDecodeFrame(h_, c.data());
  }
  int32_t startBeam() const { return startBeam_; }

 private:
  MkvDsc* m_;
  VitHlst* h_ = nullptr;
  int32_t startBeam_ = 0;
};

// Words of a decoder result, oldest first.
inline std::vector<uint32_t> Words(const VitResult* r) {
  if (r->nbWords <= 0) return {};
  return std::vector<uint32_t>(r->words, r->words + r->nbWords);
}

// Three states, two words: 0 -w1-> 1 or 0 -w2-> 2, state 2 final.
inline std::vector<Tr> SmallNet() {
  return {{0, 1, 1, -5, true},
          {0, 2, 2, -9, true},
          {1, 1, 1, -1, false},
          {1, 2, 2, -3, false},
          {2, 2, 0, -2, false}};
}

inline int64_t ConstSum(const MkvDsc* m, const Costs& costs) {
  int64_t s = 0;
  for (const auto& c : costs) s += m->pdfDsc->frameConst - c[0];
  return s;
}

// Gives the model one syntactic class per entry state, named "c0", "c1"...
inline void AddClasses(MkvDsc* m, const std::vector<uint32_t>& entries) {
  std::string text;
  std::vector<size_t> offs;
  for (size_t i = 0; i < entries.size(); ++i) {
    offs.push_back(text.size());
    text += "c" + std::to_string(i);
    text.push_back('\0');
  }
  m->nbClasses = static_cast<uint32_t>(entries.size());
  m->classTextSize = static_cast<uint32_t>(text.size());
  m->classText = vittest::Calloc<char>(text.size());
  std::memcpy(m->classText, text.data(), text.size());
  m->classes = vittest::Calloc<MkvClasSynt>(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    m->classes[i] = {m->classText + offs[i], entries[i]};
  }
}

// Random small models: acoustic self-loops and forward transitions, empty
// transitions forward (some with words) and, with a negative score, backward.
// State 0, where every record starts, has empty transitions only.
inline std::vector<Tr> RandomTransitions(std::mt19937& rng, uint32_t n, uint32_t nbPdf,
                                         uint32_t nbWords) {
  std::uniform_int_distribution<int> pick(0, 99);
  std::vector<Tr> t;
  for (uint32_t s = 0; s < n; ++s) {
    for (uint32_t d = s; d < n; ++d) {
      if (s > 0 && pick(rng) < 55) {
        t.push_back(
            {s, d, static_cast<uint32_t>(rng() % nbPdf), -static_cast<int32_t>(rng() % 40), false});
      }
      if (d > s && pick(rng) < 40) {
        uint32_t w = pick(rng) < 60 ? 1 + static_cast<uint32_t>(rng() % (nbWords - 1)) : 0;
        t.push_back({s, d, w, -static_cast<int32_t>(rng() % 30), true});
      }
      if (d > s && s > 0 && pick(rng) < 10) {
        t.push_back({d, s, static_cast<uint32_t>(rng() % nbWords),
                     -40 - static_cast<int32_t>(rng() % 20), true});
      }
    }
  }
  return t;
}

inline Costs RandomCosts(std::mt19937& rng, uint32_t frames, uint32_t nbPdf) {
  Costs c(frames, std::vector<int32_t>(nbPdf));
  for (auto& f : c) {
    for (auto& v : f) v = 1 + static_cast<int32_t>(rng() % 200);
  }
  return c;
}

// Node n of a lattice result (own for n > 0, external for n < 0).
inline const VitBckNode& NodeOf(const VitBckResult* r, int32_t n) {
  return n > 0 ? r->ownNodes[n] : r->extNodes[n];
}

// Words of the lattice path ending at r's end node, oldest first (the
// path's first node, the start of the record, carries none).
inline std::vector<uint32_t> LatticeWords(const MkvDsc* m, const VitBckResult* r) {
  std::vector<uint32_t> words;
  for (int32_t n = r->endNode; n != 0;) {
    const VitBckNode& node = NodeOf(r, n);
    if (node.prev == 0) break;
    if (node.transIdx < m->nbEmptyTrans && m->trans[node.transIdx].label != 0) {
      words.insert(words.begin(), m->trans[node.transIdx].label);
    }
    n = node.prev;
  }
  return words;
}

// Pdf costs of the test model's pdfs for one coefficient value, all computed.
inline std::vector<int32_t> CostsOf(const MkvDsc* m, float coef) {
  PdfVar* pv = PdfVarAllocMemory(m->pdfDsc, 1, 2);
  PdfVarNewRecognition(pv);
  PdfVarInsertNewFrame(pv, &coef);
  int32_t* a = PdfVarScoresNewFrame(pv);
  std::vector<int32_t> f(m->pdfDsc->nbPdf);
  for (uint32_t p = 0; p < f.size(); ++p) f[p] = a[p] > 0 ? a[p] : PdfVarScoreForPdf(pv, p);
  PdfVarFreeMemory(pv);
  return f;
}

}  // namespace vitres
