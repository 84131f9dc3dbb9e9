// End-to-end Viterbi decoding: raw frames through the coefficient window, the
// lazy pdf scoring block and the decoder, on the example chess command model
// and on a large word loop (thousands of states) built over the same pdfs.
// Prints frames per second and the real-time factor (100 frames = 1 s of
// speech) for the default beam and a wide one, and how the time splits
// between scoring and search; then runs the same decodes as benchmarks.
//
// Two further modes serve the comparison of two builds (bench/compare.sh):
//   --checksum  decodes every configuration once and prints one checksum per
//               configuration over every result: active entries per frame,
//               words, Score, Gscore, end state, and the lattice (node
//               counts, end node, every node in use);
//   --time=R    decodes every timed configuration R times and prints the
//               median frames per second of each (--only=NAME: of that
//               one configuration, for profiling).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
#include "dec/vit_hlst.h"
#include "dec/vit_hlst_acc.h"
#include "dec/vit_hlst_bck.h"
#include "dec/vit_hlst_res.h"
#include "dec/vit_pile.h"
#include "dec/vit_res.h"

namespace {

using benchmodels::Checksum;
using benchmodels::FreeBorrowing;
using benchmodels::SyntheticFrames;
using benchmodels::WordLoop;

using Clock = std::chrono::steady_clock;

constexpr uint32_t kFrames = 3000;    // 30 s of speech
constexpr uint32_t kUtterance = 300;  // frames per record

MkvDsc* g_chess = nullptr;
MkvDsc* g_large = nullptr;
std::vector<int16_t> g_frames;

// Time spent in the scorer's ScoreForPdf slot during an instrumented run.
PdfScoreForPdfOp g_realScore = nullptr;
uint64_t g_scoreNs = 0;
uint64_t g_scoreCalls = 0;
int32_t TimedScoreForPdf(PdfVar* var, uint32_t pdf) {
  auto t0 = Clock::now();
  int32_t c = g_realScore(var, pdf);
  g_scoreNs += static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count());
  ++g_scoreCalls;
  return c;
}

struct Run {
  double seconds = 0;
  uint64_t activeSum = 0;  // active entries summed over the frames
  uint32_t frames = 0;
};

// Folds the results of the record just decoded: the word result (words,
// Score, Gscore, end state, frames) and the lattice answer with every node
// in use.
void AddRecord(VitHlst* h, Checksum* sum) {
  const VitResult* res = VitHlstGetAnyResult(h);
  sum->Add(res->nbWords);
  for (int32_t i = 0; i < res->nbWords; ++i) {
    sum->Add(res->words[i]);
    if (h->mskNumMot != 0) {
      sum->Add(res->wordFrames[i]);
      sum->Add(res->wordScores[i]);
    }
  }
  sum->Add(res->score);
  sum->Add(res->score + res->constSum);
  sum->Add(res->endState);
  sum->Add(res->nbFrames);
  const VitBckResult* b = VitHlstGetAnyBckResult(h);
  sum->Add(b->endNode);
  sum->Add(b->score);
  sum->Add(b->nbUsed);
  sum->Add(b->maxUsed);
  sum->Add(b->curFrame);
  sum->Add(b->nbPoints);
  sum->Add(b->firstScoreOffset);
  if (b->endNode == 0) return;
  for (uint32_t n = 1; n < b->nbUsed; ++n) {
    const VitBckNode& x = b->ownNodes[n];
    sum->Add(x.nextAlt);
    sum->Add(x.prev);
    sum->Add(x.score);
    sum->Add(x.transIdx);
    sum->Add(x.pointId);
  }
  for (const BestTrmNode* r = b->firstRecord; r != nullptr; r = r->next) {
    sum->Add(r->scoreOffset);
    sum->Add(r->bestScore);
    sum->Add(r->bestTrans);
  }
}

// Decodes kFrames frames as records of kUtterance frames, the way the
// recognizer's road does: raw frame -> coefficient window -> decoder, and a
// flush of the scoring block at the end of each record. With a checksum,
// folds the active entries of every frame and the results of every record.
Run Decode(VitHlst* h, uint32_t nbIn, Checksum* sum = nullptr) {
  Run r;
  CoefVar* cv = h->coefVar;
  auto t0 = Clock::now();
  for (uint32_t start = 0; start < kFrames; start += kUtterance) {
    VitHlstNewRecognition(h, 0, nullptr);
    for (uint32_t f = start; f < start + kUtterance && f < kFrames; ++f) {
      if (CoefVarNewFrame(cv, &g_frames[static_cast<size_t>(f) * nbIn]) != 0) {
        VitHlstNewFramePdfCoef(h, cv->output);
        r.activeSum += h->nbNew - 1;
        if (sum != nullptr) sum->Add(h->nbNew);
      }
    }
    while (PdfVarShiftLastFrames(h->pdfVar)) {
      while (const int32_t* costs = PdfVarScoresNewFrame(h->pdfVar)) VitHlstDecodeFrame(h, costs);
    }
    r.frames += h->nbFramesDone;
    if (sum != nullptr) AddRecord(h, sum);
  }
  r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  return r;
}

// One decoding set-up. The timed ones are those of the report; the others
// widen the checksum to the scorers, the word-bits mask with the purged
// pile, the lattice of one node per state and a lattice that runs out.
struct Config {
  const char* name;
  MkvDsc** model;
  int32_t factor;
  uint32_t nodes;
  bool timed;
  uint32_t block = 4;
  int32_t mode = 2;
  uint32_t maxNodesByState = 0;
  bool mask = false;
};

const Config kConfigs[] = {
    {"chess_default", &g_chess, 30, 0, true},
    {"chess_wide", &g_chess, 60, 0, true},
    {"chess_lattice", &g_chess, 30, 300000, true},
    {"large_default", &g_large, 30, 0, true},
    {"large_wide", &g_large, 60, 0, true},
    {"large_lattice", &g_large, 30, 3000000, true},
    {"chess_lazy1", &g_chess, 30, 300000, false, 1},
    {"chess_lazy3", &g_chess, 30, 300000, false, 3},
    {"chess_eager1", &g_chess, 30, 300000, false, 1, 1},
    {"chess_eager3", &g_chess, 30, 300000, false, 3, 1},
    {"chess_eager4", &g_chess, 30, 300000, false, 4, 1},
    {"large_one_node", &g_large, 30, 3000000, false, 4, 2, 1},
    {"large_mask", &g_large, 30, 3000000, false, 4, 2, 0, true},
    {"large_wide_lattice", &g_large, 60, 3000000, false},
    {"large_lattice_runs_out", &g_large, 30, 20000, false},
};

VitHlst* MakeDecoder(MkvDsc* m, int32_t factor, uint32_t nodes, const Config* c = nullptr) {
  const bool mask = c != nullptr && c->mask;
  VitHlst* h = VitHlstAllocMemoryExt(m, c != nullptr ? c->block : 4, c != nullptr ? c->mode : 2,
                                     100, 10, mask ? 1 : 0);
  if (h == nullptr) return nullptr;
  VitHeuConfigure(&h->heu, factor, 0, 2000000, m->pdfDsc->nbCoef);
  if (nodes != 0) VitHlstAllocNodesBck(h, nodes);
  if (c != nullptr && c->maxNodesByState != 0) VitHlstSetMaxNodesByState(h, c->maxNodesByState);
  if (mask) {
    VitHlstSetPileFreqPurge(h, 8);
    VitHlstSetMskNumMot(h, m->nbEmptyTrans);
  }
  return h;
}

int RunChecksums() {
  for (const Config& c : kConfigs) {
    VitHlst* h = MakeDecoder(*c.model, c.factor, c.nodes, &c);
    if (h == nullptr) return 1;
    Checksum sum;
    Run r = Decode(h, (*c.model)->coefDsc->nbIn, &sum);
    std::printf("checksum %-24s %016llx frames %u\n", c.name,
                static_cast<unsigned long long>(sum.value), r.frames);
    VitHlstFreeMemory(h);
  }
  return 0;
}

int RunTimes(int reps, const char* only) {
  for (const Config& c : kConfigs) {
    if (!c.timed || (only != nullptr && std::strcmp(only, c.name) != 0)) continue;
    VitHlst* h = MakeDecoder(*c.model, c.factor, c.nodes, &c);
    if (h == nullptr) return 1;
    const uint32_t nbIn = (*c.model)->coefDsc->nbIn;
    Decode(h, nbIn);  // warm-up
    std::vector<double> fps;
    for (int i = 0; i < reps; ++i) {
      Run r = Decode(h, nbIn);
      fps.push_back(r.frames / r.seconds);
    }
    std::sort(fps.begin(), fps.end());
    std::printf("time %-24s %.0f\n", c.name, fps[fps.size() / 2]);
    VitHlstFreeMemory(h);
  }
  return 0;
}

void Report(const char* name, MkvDsc* m, int32_t factor, uint32_t nodes) {
  VitHlst* h = MakeDecoder(m, factor, nodes);
  if (h == nullptr) return;
  const uint32_t nbIn = m->coefDsc->nbIn;
  Decode(h, nbIn);  // warm-up
  Run r = Decode(h, nbIn);
  g_realScore = h->pdfVar->ScoreForPdf;
  h->pdfVar->ScoreForPdf = TimedScoreForPdf;
  g_scoreNs = g_scoreCalls = 0;
  Run timed = Decode(h, nbIn);
  h->pdfVar->ScoreForPdf = g_realScore;
  double fps = r.frames / r.seconds;
  double scoreShare = timed.seconds > 0 ? (g_scoreNs * 1e-9) / timed.seconds : 0;
  std::printf(
      "%-34s %5u states  factor %3d  lattice %7u  %8.0f frames/s  %7.1fx real time  "
      "%6.0f active/frame  %5.1f pdfs/frame  scoring %4.1f%% search %4.1f%%\n",
      name, m->nbStates, factor, nodes, fps, fps / 100.0,
      static_cast<double>(r.activeSum) / r.frames, static_cast<double>(g_scoreCalls) / r.frames,
      100.0 * scoreShare, 100.0 * (1.0 - scoreShare));
  VitHlstFreeMemory(h);
}

void BM_Decode(benchmark::State& state, MkvDsc** model, int32_t factor) {
  MkvDsc* m = *model;
  if (m == nullptr) {
    state.SkipWithError("model not available");
    return;
  }
  VitHlst* h = MakeDecoder(m, factor, 0);
  uint64_t frames = 0;
  for (auto _ : state) {
    Run r = Decode(h, m->coefDsc->nbIn);
    frames += r.frames;
  }
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  VitHlstFreeMemory(h);
}

BENCHMARK_CAPTURE(BM_Decode, chess_default, &g_chess, 30)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, chess_wide, &g_chess, 60)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, large_default, &g_large, 30)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, large_wide, &g_large, 60)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  char path[1024];
  std::snprintf(path, sizeof path, "%s/models/chess.gkz", SPEECH_EXAMPLES_DIR);
  g_chess = MkvDscReadFromGkz(path);
  if (g_chess == nullptr) {
    std::printf("cannot read %s (build the example_models target): nothing to measure\n", path);
    return 0;
  }
  g_large = WordLoop(g_chess, 500, 8, 7);
  g_frames = SyntheticFrames(kFrames, g_chess->coefDsc->nbIn);
  int status = -1;
  const char* only = nullptr;  // --only=NAME: time that configuration alone (for profiling)
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--only=", 7) == 0) only = argv[i] + 7;
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--checksum") == 0) status = RunChecksums();
    if (std::strncmp(argv[i], "--time=", 7) == 0)
      status = RunTimes(std::max(1, std::atoi(argv[i] + 7)), only);
  }
  if (status >= 0) {
    FreeBorrowing(g_large);
    MkvDscFreeMemory(g_chess);
    return status;
  }
  std::printf("%u frames per run, records of %u frames, scoring block of 4 frames, lazy pdfs\n",
              kFrames, kUtterance);
  Report("chess.gkz (command model)", g_chess, 30, 0);
  Report("chess.gkz (command model)", g_chess, 60, 0);
  Report("chess.gkz, lattice of 300000 nodes", g_chess, 30, 300000);
  Report("word loop of 500 words", g_large, 30, 0);
  Report("word loop of 500 words", g_large, 60, 0);
  Report("word loop, lattice of 3000000 nodes", g_large, 30, 3000000);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  FreeBorrowing(g_large);
  MkvDscFreeMemory(g_chess);
  return 0;
}
