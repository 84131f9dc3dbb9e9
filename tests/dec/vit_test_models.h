// Tiny hand-built models for the decoder tests, and a brute-force search over
// every path of such a model for a table of pdf costs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dec/coef_dsc.h"
#include "dec/mkv_dsc.h"
#include "dec/pdf_sub.h"

namespace vittest {

struct Tr {
  uint32_t from;
  uint32_t to;
  uint32_t label;  // word (empty) or pdf (acoustic)
  int32_t score;
  bool empty;
};

template <class T>
T* Calloc(size_t n) {
  return static_cast<T*>(std::calloc(n == 0 ? 1 : n, sizeof(T)));
}

// A model of nbStates states with the given transitions (grouped per state,
// empty ones first, each group in the order given), nbPdf one-Gaussian pdfs
// over one coefficient (pdf p has mean p, precision 1) and words named
// "w0", "w1", ... Every array comes from calloc, as MkvDscFreeMemory wants.
inline MkvDsc* BuildModel(uint32_t nbStates, const std::vector<Tr>& trs, uint32_t nbPdf,
                          uint32_t nbWords, int32_t frameConst = 0) {
  MkvDsc* m = MkvDscAllocMemory();
  m->nbStates = nbStates;
  m->states = Calloc<MkvEtat>(nbStates);
  std::vector<std::vector<Tr>> byState[2];
  byState[0].resize(nbStates);
  byState[1].resize(nbStates);
  for (const Tr& t : trs) byState[t.empty ? 0 : 1][t.from].push_back(t);
  std::vector<Tr> sorted;
  for (int pass = 0; pass < 2; ++pass) {
    for (uint32_t s = 0; s < nbStates; ++s) {
      sorted.insert(sorted.end(), byState[pass][s].begin(), byState[pass][s].end());
    }
  }
  m->nbTrans = static_cast<uint32_t>(sorted.size());
  m->trans = Calloc<MkvTrans>(sorted.size());
  m->transWeights = Calloc<int32_t>(sorted.size());
  for (uint32_t i = 0; i < m->nbTrans; ++i) {
    const Tr& t = sorted[i];
    m->trans[i] = {t.from, t.to, t.label, t.score};
    if (t.empty) m->nbEmptyTrans = i + 1;
    MkvEtat& st = m->states[t.from];
    if (t.empty) {
      if (st.nbEmptyTr++ == 0) st.firstEmptyTr = i;
    } else {
      if (st.nbAcousTr++ == 0) st.firstAcousTr = i;
    }
  }
  for (uint32_t s = 0; s < nbStates; ++s) {
    if (m->states[s].nbEmptyTr == 0) m->states[s].firstEmptyTr = 0;
    if (m->states[s].nbAcousTr == 0) m->states[s].firstAcousTr = m->nbEmptyTrans;
  }
  m->nbWords = nbWords;
  std::string text;
  std::vector<size_t> offs;
  for (uint32_t w = 0; w < nbWords; ++w) {
    offs.push_back(text.size());
    text += "w" + std::to_string(w);
    text.push_back('\0');
  }
  m->wordTextSize = static_cast<uint32_t>(text.size());
  m->wordText = Calloc<char>(text.size());
  std::memcpy(m->wordText, text.data(), text.size());
  m->words = Calloc<const char*>(nbWords);
  for (uint32_t w = 0; w < nbWords; ++w) m->words[w] = m->wordText + offs[w];

  CoefDsc* c = CoefDscAllocMemory();
  c->nbIn = 1;
  c->nbOut = 1;
  c->window = 1;
  c->histLen = 1;
  c->pairs = Calloc<CoefPair>(1);
  c->pairs[0] = {0, 1.0f};
  c->outputs = Calloc<CoefOutput>(1);
  c->outputs[0] = {1, c->pairs};
  m->coefDsc = c;

  PdfDsc* p = PdfDscAllocMemory();
  p->nbCoef = 1;
  p->norm = Calloc<CoefNorm>(1);
  p->norm[0] = {1, 0.0f, -1.0f};
  p->nbGauss = nbPdf;
  p->gauss = Calloc<PdfGauss>(nbPdf);
  p->nbPdf = nbPdf;
  p->pdfs = Calloc<PdfMixture>(nbPdf);
  p->nbMeans = p->nbPrecs = nbPdf;
  p->means = Calloc<float>(nbPdf);
  p->precs = Calloc<float>(nbPdf);
  p->nbComp = nbPdf;
  p->compGauss = Calloc<int32_t>(nbPdf);
  p->compLogW = Calloc<int32_t>(nbPdf);
  p->compCount = Calloc<int32_t>(nbPdf);
  p->nameSize = 2;
  p->names = Calloc<char>(2);
  p->names[0] = 'p';
  p->scale = 1.0f;
  p->clip = 1e9f;
  p->frameConst = frameConst;
  for (uint32_t i = 0; i < nbPdf; ++i) {
    p->means[i] = static_cast<float>(i) * 4096.0f;
    p->precs[i] = 64.0f;
    p->gauss[i] = {nullptr, 1, 10.0f, &p->means[i], &p->precs[i]};
    p->compGauss[i] = static_cast<int32_t>(i);
    p->pdfs[i] = {p->names, 1, 1, &p->compGauss[i], &p->compLogW[i], &p->compCount[i]};
  }
  m->pdfDsc = p;
  return m;
}

// Best complete paths of a model for a table of costs: the best full score
// (Gscore) and every word sequence that reaches it.
struct Best {
  bool found = false;
  int64_t score = 0;
  std::set<std::vector<uint32_t>> words;
  std::vector<uint32_t> wordFrames;  // end frame of each word of one best path
  std::vector<uint32_t> trans;       // transitions of one best path
};

class BruteForce {
 public:
  BruteForce(const MkvDsc* m, const std::vector<std::vector<int32_t>>& costs, int32_t startBeam,
             std::vector<uint32_t> init, std::vector<int32_t> penalty = {})
      : m_(m), costs_(costs), penalty_(std::move(penalty)) {
    // With initial states, state 0 sits at the very edge of the beam (its
    // score is the frame's best minus the beam), so nothing it reaches by a
    // transition of negative score survives: the tests' models have no other.
    bool any = false;
    for (uint32_t s : init) {
      if (s != 0 && s < m->nbStates) {
        Walk(s, 0, 0, 1u << s);
        any = true;
      }
    }
    if (!any) Walk(0, 0, -startBeam, 1u);
  }
  const Best& best() const { return best_; }

 private:
  // visited: states met since the last acoustic transition. The tests'
  // cycles of empty transitions have negative scores, so a best path never
  // meets a state twice between two frames.
  void Walk(uint32_t state, uint32_t frame, int64_t score, uint32_t visited) {
    const MkvEtat& st = m_->states[state];
    if (frame == costs_.size() && state == m_->nbStates - 1) Offer(score);
    {
      for (uint32_t t = st.firstEmptyTr; t < st.firstEmptyTr + st.nbEmptyTr; ++t) {
        const MkvTrans& tr = m_->trans[t];
        if (visited & (1u << tr.toState)) continue;
        int32_t pen = penalty_.empty() ? 0 : penalty_[t];
        if (tr.label != 0) {
          words_.push_back(tr.label);
          frames_.push_back(frame);
        }
        path_.push_back(t);
        Walk(tr.toState, frame, score + tr.score + pen, visited | (1u << tr.toState));
        path_.pop_back();
        if (tr.label != 0) {
          words_.pop_back();
          frames_.pop_back();
        }
      }
    }
    if (frame == costs_.size()) return;
    for (uint32_t t = st.firstAcousTr; t < st.firstAcousTr + st.nbAcousTr; ++t) {
      const MkvTrans& tr = m_->trans[t];
      int64_t sc = score + tr.score - costs_[frame][tr.label] + m_->pdfDsc->frameConst;
      path_.push_back(t);
      Walk(tr.toState, frame + 1, sc, 1u << tr.toState);
      path_.pop_back();
    }
  }
  void Offer(int64_t score) {
    if (!best_.found || score > best_.score) {
      best_.found = true;
      best_.score = score;
      best_.words.clear();
      best_.wordFrames = frames_;
      best_.trans = path_;
    }
    if (score == best_.score) best_.words.insert(words_);
  }

  const MkvDsc* m_;
  const std::vector<std::vector<int32_t>>& costs_;
  std::vector<int32_t> penalty_;
  std::vector<uint32_t> words_;
  std::vector<uint32_t> frames_;
  std::vector<uint32_t> path_;
  Best best_;
};

}  // namespace vittest
