// The N-best backward search beside plain decoding, on the example chess
// command model: per utterance, the Viterbi decoding with its lattice, then
// the search over that lattice for 10 solutions (and for 1, the
// recognizer's default), with the recognizer's default settings (3000000
// forward nodes purged every 16 frames, precompiled back tracking, 50000
// search nodes, a delta of 200 per frame) and a few others. Prints the
// milliseconds per utterance of both and the share the search adds; then
// the same on a word loop of 500 words over the same pdfs (4000 states).
// Each line ends with a checksum of the search's results (solution words,
// scores and node counts, the search's result records; in the untimed
// warm-up pass also every solution's alignment), and the last line combines
// them, so that two builds can be compared for identical results.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "bench_common.h"
#include "dec/coef_dsc.h"
#include "dec/internal/vit_heur_internal.h"
#include "dec/internal/vit_hlst_internal.h"
#include "dec/mkv_dsc.h"
#include "dec/mkv_gkz.h"
#include "dec/pdf_sub.h"
#include "dec/vit_etsynt.h"
#include "dec/vit_hlst.h"
#include "dec/vit_hlst_acc.h"
#include "dec/vit_hlst_bck.h"
#include "nbest/mnbs_bck.h"
#include "nbest/mnbs_synt.h"

namespace {

using benchmodels::Checksum;
using benchmodels::FreeBorrowing;
using benchmodels::SyntheticFrames;
using benchmodels::WordLoop;

using Clock = std::chrono::steady_clock;

constexpr uint32_t kUtterances = 40;
constexpr uint32_t kFramesPerUtterance = 250;  // 2.5 s of speech

struct Counts {
  uint64_t solutions = 0;
  uint64_t nodes = 0;
  uint32_t searched = 0;
  Checksum results;
  BckSynt* alignFrom = nullptr;  // set: the alignment of each solution goes in the checksum
  Checksum alignments;
};

void AddAlignment(Counts* c, const MkvNbSol* sol) {
  constexpr uint32_t kMax = 4096;
  static uint32_t trans[kMax], frames[kMax];
  static int32_t align[kMax], global[kMax];
  const uint32_t n = BckSyntGetAlignementTr(c->alignFrom, static_cast<uint32_t>(sol->number), trans,
                                            kMax, align, frames, global);
  c->alignments.Add(n);
  for (uint32_t i = 0; i < n && i < kMax; ++i) {
    c->alignments.Add(trans[i]);
    c->alignments.Add(frames[i]);
    c->alignments.Add(align[i]);
    c->alignments.Add(global[i]);
  }
}

MkvNbSol* KeepSolution(void* user, MkvNbSol* sol, int isReference) {
  auto* c = static_cast<Counts*>(user);
  c->solutions += 1;
  c->results.Add(sol->number);
  c->results.Add(sol->score);
  c->results.Add(sol->bckNodes);
  c->results.Add(isReference);
  c->results.Add(sol->nbWords);
  for (int32_t i = 0; i < sol->nbWords; ++i) c->results.Add(sol->words[i]);
  if (c->alignFrom != nullptr) AddAlignment(c, sol);
  return sol;
}

struct Setting {
  const char* name;
  uint32_t forwardNodes;
  bool precompiled;
  uint32_t searchNodes;
  int32_t delta;
  uint32_t solutions;
};

void Measure(const char* model, MkvDsc* m, const std::vector<int16_t>& frames, const Setting& s,
             Checksum& all) {
  VitHlst* h = VitHlstAllocMemoryExt(m, 4, 2, 100, 10, 0);
  if (h == nullptr) return;
  VitHeuConfigure(&h->heu, 30, 0, 2000000, m->pdfDsc->nbCoef);
  VitHlstAllocNodesBck(h, s.forwardNodes);
  VitHlstSetFreqPurgeBck(h, 16);
  std::vector<uint32_t> init;
  for (uint32_t c = 0; c < m->nbClasses; ++c) init.push_back(m->classes[c].entryState);
  VitEtSynt* es = nullptr;
  if (s.precompiled) {
    es = VitEtSyntGet(m, static_cast<uint32_t>(init.size()), init.data());
    VitHlstSetEtBack(h, VitEtSyntGetEtBack(es), VitEtSyntGetPtBack(es), VitEtSyntGetMaxHash(es));
  }
  BckSynt* bs = BckSyntInit(nullptr, nullptr, KeepSolution, s.searchNodes);
  BckSyntSetDeltaScoreMax(bs, s.delta);
  std::vector<uint32_t> transWord(m->nbEmptyTrans + 1, 0);
  for (uint32_t t = 0; t < m->nbEmptyTrans; ++t) transWord[t] = m->trans[t].label;
  std::vector<uint32_t> words(10000);
  MkvNbSol sol = {-1, 10000, 0, words.data(), 0, 0, 0};
  Counts counts;
  uint64_t alignSum = 0;
  const uint32_t nbIn = m->coefDsc->nbIn;
  double decodeSec = 0;
  double searchSec = 0;
  for (int pass = 0; pass < 2; ++pass) {  // the first pass warms up
    decodeSec = searchSec = 0;
    counts = {};
    counts.alignFrom = pass == 0 ? bs : nullptr;
    for (uint32_t u = 0; u < kUtterances; ++u) {
      auto t0 = Clock::now();
      VitHlstNewRecognition(h, static_cast<uint32_t>(init.size()), init.data());
      for (uint32_t f = 0; f < kFramesPerUtterance; ++f) {
        const size_t at = (static_cast<size_t>(u) * kFramesPerUtterance + f) * nbIn;
        if (CoefVarNewFrame(h->coefVar, &frames[at]) != 0) {
          VitHlstNewFramePdfCoef(h, h->coefVar->output);
        }
      }
      while (PdfVarShiftLastFrames(h->pdfVar)) {
        while (const int32_t* costs = PdfVarScoresNewFrame(h->pdfVar)) {
          VitHlstDecodeFrame(h, costs);
        }
      }
      VitBckResult* b = VitHlstGetAnyBckResult(h);
      auto t1 = Clock::now();
      if (b->endNode != 0) {
        BckAResult r = BckSyntCalcul(bs, &counts, b, m->nbEmptyTrans, transWord.data(), s.solutions,
                                     nullptr, 0, &sol);
        counts.nodes += r.nbNodes;
        counts.searched += 1;
        counts.results.Add(r.bestScore);
        counts.results.Add(r.depth);
        counts.results.Add(r.nbSolutions);
        counts.results.Add(r.nbNodes);
      }
      auto t2 = Clock::now();
      decodeSec += std::chrono::duration<double>(t1 - t0).count();
      searchSec += std::chrono::duration<double>(t2 - t1).count();
    }
    if (pass == 0) alignSum = counts.alignments.value;
  }
  const double n = kUtterances;
  std::printf(
      "%-10s %-40s decode %7.3f ms  N-best %7.3f ms  (+%5.2f %%)  %4.1f solutions  %7.0f search "
      "nodes  (%u of %u utterances searched)  checksum %016llx %016llx\n",
      model, s.name, 1e3 * decodeSec / n, 1e3 * searchSec / n, 100.0 * searchSec / decodeSec,
      counts.searched != 0 ? static_cast<double>(counts.solutions) / counts.searched : 0.0,
      counts.searched != 0 ? static_cast<double>(counts.nodes) / counts.searched : 0.0,
      counts.searched, kUtterances, static_cast<unsigned long long>(counts.results.value),
      static_cast<unsigned long long>(alignSum));
  all.Add(static_cast<uint32_t>(counts.results.value));
  all.Add(static_cast<uint32_t>(counts.results.value >> 32));
  all.Add(static_cast<uint32_t>(alignSum));
  all.Add(static_cast<uint32_t>(alignSum >> 32));
  BckSyntFree(bs);
  VitEtSyntFreeMemory(es);
  VitHlstFreeMemory(h);
}

}  // namespace

// An argument "chess" or "loop" measures that model only.
int main(int argc, char** argv) {
  const char* only = argc > 1 ? argv[1] : "";
  char path[1024];
  std::snprintf(path, sizeof path, "%s/models/chess.gkz", SPEECH_EXAMPLES_DIR);
  MkvDsc* m = MkvDscReadFromGkz(path);
  if (m == nullptr) {
    std::printf("cannot read %s (build the example_models target): nothing to measure\n", path);
    return 0;
  }
  std::vector<int16_t> frames =
      SyntheticFrames(kUtterances * kFramesPerUtterance, m->coefDsc->nbIn);
  std::printf("chess.gkz: %u states, %u classes; %u utterances of %u frames\n", m->nbStates,
              m->nbClasses, kUtterances, kFramesPerUtterance);
  const Setting settings[] = {
      {"defaults, 10 solutions", 3000000, true, 50000, 200, 10},
      {"defaults, 1 solution", 3000000, true, 50000, 200, 1},
      {"no precompiled, 10 solutions", 3000000, false, 50000, 200, 10},
      {"300000 nodes, delta 536870, 10 solutions", 300000, true, 500000, 536870, 10},
  };
  Checksum all;
  if (std::strcmp(only, "loop") != 0) {
    for (const Setting& s : settings) Measure("chess", m, frames, s, all);
  }
  if (std::strcmp(only, "chess") != 0) {
    MkvDsc* loop = WordLoop(m, 500, 8, 7);
    for (const Setting& s : settings) Measure("word loop", loop, frames, s, all);
    FreeBorrowing(loop);
  }
  std::printf("checksum of all results %016llx\n", static_cast<unsigned long long>(all.value));
  MkvDscFreeMemory(m);
  return 0;
}
