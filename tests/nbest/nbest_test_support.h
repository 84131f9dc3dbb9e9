// Helpers of the N-best tests: a decoder run over a tiny model that keeps
// its lattice, the N-best search over it with a recording new-solution
// callback (alignments taken inside the callback), a small test syntax
// given through the callbacks, and a brute-force enumeration of every
// complete path of the model.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <random>
#include <vector>

#include "../dec/vitres_test_support.h"
#include "dec/vit_etsynt.h"
#include "dec/vit_hlst_acc.h"
#include "nbest/fsn3_sub.h"
#include "nbest/mnbs_bck.h"
#include "nbest/mnbs_synt.h"

namespace nbtest {

using vitres::Costs;
using vittest::Tr;

// Sentences of at most maxWords words, none of them `forbidden`, at least
// one word. Read backward by the search; the state is the count of words read.
struct TestSyntax {
  struct State {
    uint32_t count;
  };
  uint32_t maxWords = 3;
  uint32_t forbidden = 3;
  State states[8] = {{0}, {1}, {2}, {3}, {4}, {5}, {6}, {7}};
  uint32_t calls = 0;

  bool Accepts(const std::vector<uint32_t>& w) const {
    return !w.empty() && w.size() <= maxWords &&
           std::find(w.begin(), w.end(), forbidden) == w.end();
  }
};

struct Sol {
  std::vector<uint32_t> words;
  int32_t score = 0;
  int isRef = 0;
  int32_t bckNodes = 0;
  uint32_t alignCount = 0;
  std::vector<uint32_t> trans;
  std::vector<uint32_t> frames;
  std::vector<int32_t> alignScore;
  std::vector<int32_t> global;
  std::vector<uint32_t> acoustic;  // BckSyntGetAlignement
  uint32_t acousticCount = 0;
};

struct Options {
  uint32_t n = 5;
  int32_t deltaMax = 536870;
  bool precompiled = false;
  bool network = false;
  std::vector<uint32_t> ref;
  bool supervised = false;
  uint32_t maxNodes = 200000;
  uint32_t alignMax = 1000;
  uint32_t stopAfter = 0;   // the callback ends the search after this many (0: never)
  fsn* net = nullptr;       // a loaded and mapped syntax network instead of the test syntax
  bool plainOrder = false;  // every node through the heap (no waiting list of ties)
};

struct Recorder {
  BckSynt* bs = nullptr;
  TestSyntax* syntax = nullptr;
  const Options* opt = nullptr;
  std::vector<Sol> sols;
};

inline void* AddWordCB(void* user, void* state, uint32_t word) {
  auto* r = static_cast<Recorder*>(user);
  TestSyntax* sx = r->syntax;
  sx->calls += 1;
  if (state == nullptr) return &sx->states[0];
  auto* s = static_cast<TestSyntax::State*>(state);
  if (word == sx->forbidden || s->count >= sx->maxWords) return nullptr;
  return &sx->states[s->count + 1];
}

// The syntax network through the callbacks, as the recognizer connects it.
inline void* FsnAddWordCB(void* user, void* state, uint32_t word) {
  fsn* net = static_cast<Recorder*>(user)->opt->net;
  if (state == nullptr) return fsn_root(net, nullptr);
  return fsn_decode(net, static_cast<FsnNode*>(state), static_cast<int32_t>(word));
}

inline int FsnIsSolOkCB(void* user, void* state) {
  fsn* net = static_cast<Recorder*>(user)->opt->net;
  return fsn_isleaf(net, static_cast<FsnNode*>(state), nullptr) > 0 ? 1 : 0;
}

inline int IsSolOkCB(void* user, void* state) {
  (void)user;
  return static_cast<TestSyntax::State*>(state)->count >= 1 ? 1 : 0;
}

inline MkvNbSol* NewSolCB(void* user, MkvNbSol* sol, int isRef) {
  auto* r = static_cast<Recorder*>(user);
  Sol s;
  if (sol->nbWords > 0) s.words.assign(sol->words, sol->words + sol->nbWords);
  s.score = sol->score;
  s.isRef = isRef;
  s.bckNodes = sol->bckNodes;
  const uint32_t cap = r->opt->alignMax;
  s.trans.assign(cap, 0);
  s.frames.assign(cap, 0);
  s.alignScore.assign(cap, 0);
  s.global.assign(cap, 0);
  const auto i = static_cast<uint32_t>(sol->number);
  s.alignCount = BckSyntGetAlignementTr(r->bs, i, s.trans.data(), cap, s.alignScore.data(),
                                        s.frames.data(), s.global.data());
  const uint32_t kept = std::min(s.alignCount, cap);
  s.trans.resize(kept);
  s.frames.resize(kept);
  s.alignScore.resize(kept);
  s.global.resize(kept);
  s.acoustic.assign(cap, 0);
  s.acousticCount = BckSyntGetAlignement(r->bs, i, s.acoustic.data(), cap);
  s.acoustic.resize(std::min(s.acousticCount, cap));
  r->sols.push_back(std::move(s));
  if (r->opt->stopAfter != 0 && r->sols.size() >= r->opt->stopAfter) return nullptr;
  return sol;
}

// The outcome of one decoding and N-best search.
struct SearchRun {
  bool found = false;
  int32_t latticeScore = 0;
  std::vector<uint32_t> latticeWords;
  int64_t constSum = 0;
  int32_t startBeam = 0;
  uint32_t frames = 0;
  BckAResult res = {0, 0, 0, 0};
  std::vector<Sol> sols;
  bool finalPrecomputed = false;
};

// Word of every empty transition of the model.
inline std::vector<uint32_t> TransWords(const MkvDsc* m) {
  std::vector<uint32_t> w(m->nbEmptyTrans + 1, 0);
  for (uint32_t t = 0; t < m->nbEmptyTrans; ++t) w[t] = m->trans[t].label;
  return w;
}

// Decodes the costs with the model (owned by the decoder) and runs the
// N-best search over the final state's lattice result.
inline SearchRun DecodeAndSearch(MkvDsc* m, const std::vector<uint32_t>& init, const Costs& costs,
                                 const Options& opt) {
  vitres::Decoder d(m, vitres::kWideFactor, 200000);
  VitEtSynt* es = nullptr;
  SearchRun run;
  if (opt.precompiled) {
    es = VitEtSyntGet(m, static_cast<uint32_t>(init.size()), init.data());
    VitHlstSetEtBack(d.h(), VitEtSyntGetEtBack(es), VitEtSyntGetPtBack(es),
                     VitEtSyntGetMaxHash(es));
    run.finalPrecomputed = VitEtSyntGetEtBack(es)[m->nbStates - 1] != 0;
  }
  d.Start(init);
  d.Feed(costs);
  run.startBeam = d.startBeam();
  run.constSum = vitres::ConstSum(m, costs);
  run.frames = static_cast<uint32_t>(costs.size());
  VitBckResult* b = VitHlstGetBckResult(d.h());
  run.found = b->endNode != 0;
  if (run.found) {
    run.latticeScore = b->score;
    run.latticeWords = vitres::LatticeWords(m, b);
  }
  TestSyntax syntax;
  Recorder rec;
  rec.syntax = &syntax;
  rec.opt = &opt;
  BckSynt* bs = opt.net != nullptr ? BckSyntInit(FsnAddWordCB, FsnIsSolOkCB, NewSolCB, opt.maxNodes)
                : opt.network      ? BckSyntInit(AddWordCB, IsSolOkCB, NewSolCB, opt.maxNodes)
                                   : BckSyntInit(nullptr, nullptr, NewSolCB, opt.maxNodes);
  rec.bs = bs;
  if (opt.plainOrder) {
    bs->bckA->ties = static_cast<BckNoeud**>(std::malloc(sizeof(BckNoeud*)));
    bs->bckA->tiesCapacity = 0;
  }
  BckSyntSetDeltaScoreMax(bs, opt.deltaMax);
  std::vector<uint32_t> words = TransWords(m);
  std::vector<uint32_t> solWords(100, 0);
  MkvNbSol sol = {-1, 100, 0, solWords.data(), 0, 0, 0};
  std::vector<uint32_t> refWords = opt.ref;
  SeqWord ref = {static_cast<int32_t>(refWords.size()), refWords.data()};
  run.res = BckSyntCalcul(bs, &rec, b, m->nbEmptyTrans, words.data(), opt.n,
                          opt.ref.empty() ? nullptr : &ref, opt.supervised ? 1 : 0, &sol);
  run.sols = std::move(rec.sols);
  BckSyntFree(bs);
  VitEtSyntFreeMemory(es);
  return run;
}

// Best full score (Gscore) of every word sequence over the complete paths
// of the model, from state 0 at -startBeam; empty transitions may not visit
// a state twice between two frames.
class Enumerator {
 public:
  Enumerator(const MkvDsc* m, const Costs& costs, int32_t startBeam) : m_(m), costs_(costs) {
    Walk(0, 0, -static_cast<int64_t>(startBeam), 1u);
  }
  const std::map<std::vector<uint32_t>, int64_t>& best() const { return best_; }

 private:
  void Walk(uint32_t state, uint32_t frame, int64_t score, uint32_t visited) {
    const MkvEtat& st = m_->states[state];
    if (frame == costs_.size() && state == m_->nbStates - 1) {
      auto it = best_.find(words_);
      if (it == best_.end() || it->second < score) best_[words_] = score;
    }
    for (uint32_t t = st.firstEmptyTr; t < st.firstEmptyTr + st.nbEmptyTr; ++t) {
      const MkvTrans& tr = m_->trans[t];
      if (visited & (1u << tr.toState)) continue;
      if (tr.label != 0) words_.push_back(tr.label);
      Walk(tr.toState, frame, score + tr.score, visited | (1u << tr.toState));
      if (tr.label != 0) words_.pop_back();
    }
    if (frame == costs_.size()) return;
    for (uint32_t t = st.firstAcousTr; t < st.firstAcousTr + st.nbAcousTr; ++t) {
      const MkvTrans& tr = m_->trans[t];
      int64_t sc = score + tr.score - costs_[frame][tr.label] + m_->pdfDsc->frameConst;
      Walk(tr.toState, frame + 1, sc, 1u << tr.toState);
    }
  }
  const MkvDsc* m_;
  const Costs& costs_;
  std::vector<uint32_t> words_;
  std::map<std::vector<uint32_t>, int64_t> best_;
};

struct Ranked {
  std::vector<uint32_t> words;
  int64_t score;  // normalised
};

// Sequences by decreasing score (ties in word order).
inline std::vector<Ranked> Rank(const std::map<std::vector<uint32_t>, int64_t>& best,
                                int64_t constSum) {
  std::vector<Ranked> r;
  for (const auto& [w, s] : best) r.push_back({w, s - constSum});
  std::stable_sort(r.begin(), r.end(),
                   [](const Ranked& a, const Ranked& b) { return a.score > b.score; });
  return r;
}

// Random small models without backward empty transitions (so that the
// enumeration holds every path the lattice holds).
inline std::vector<Tr> ForwardTransitions(std::mt19937& rng, uint32_t n, uint32_t nbPdf,
                                          uint32_t nbWords) {
  std::vector<Tr> t = vitres::RandomTransitions(rng, n, nbPdf, nbWords);
  std::erase_if(t, [](const Tr& x) { return x.empty && x.to < x.from; });
  return t;
}

}  // namespace nbtest
