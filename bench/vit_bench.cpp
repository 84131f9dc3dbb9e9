// End-to-end Viterbi decoding: raw frames through the coefficient window, the
// lazy pdf scoring block and the decoder, on the example chess command model
// and on a large word loop (thousands of states) built over the same pdfs.
// Prints frames per second and the real-time factor (100 frames = 1 s of
// speech) for the default beam and a wide one, and how the time splits
// between scoring and search; then runs the same decodes as benchmarks.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "dec/coef_dsc.h"
#include "dec/internal/vit_heur_internal.h"
#include "dec/internal/vit_hlst_internal.h"
#include "dec/mkv_dsc.h"
#include "dec/mkv_gkz.h"
#include "dec/pdf_sub.h"
#include "dec/vit_hlst.h"
#include "dec/vit_hlst_bck.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kFrames = 3000;    // 30 s of speech
constexpr uint32_t kUtterance = 300;  // frames per record

MkvDsc* g_chess = nullptr;
MkvDsc* g_large = nullptr;
std::vector<int16_t> g_frames;

// A word loop over the pdfs of `base`: state 0 -> silence (1) -> words ->
// word end (2) -> silence or the final state. Each word has `len` states with
// a self-loop and a forward transition; its last state carries the word on
// its empty transition to the word end. The pdf and coefficient descriptors
// are borrowed from `base` (cleared before the model is freed).
MkvDsc* WordLoop(const MkvDsc* base, uint32_t nbWords, uint32_t len, uint32_t seed) {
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

void FreeBorrowing(MkvDsc* m) {
  if (m == nullptr) return;
  m->words = nullptr;
  m->pdfDsc = nullptr;
  m->coefDsc = nullptr;
  MkvDscFreeMemory(m);
}

// Frames near the global Gaussian of the model (spread 600 on the inputs),
// drifting so that different words win over time.
std::vector<int16_t> SyntheticFrames(uint32_t frames, uint32_t nbIn) {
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

// Decodes kFrames frames as records of kUtterance frames, the way the
// recognizer's road does: raw frame -> coefficient window -> decoder, and a
// flush of the scoring block at the end of each record.
Run Decode(VitHlst* h, uint32_t nbIn) {
  Run r;
  CoefVar* cv = h->coefVar;
  auto t0 = Clock::now();
  for (uint32_t start = 0; start < kFrames; start += kUtterance) {
    VitHlstNewRecognition(h, 0, nullptr);
    for (uint32_t f = start; f < start + kUtterance && f < kFrames; ++f) {
      if (CoefVarNewFrame(cv, &g_frames[static_cast<size_t>(f) * nbIn]) != 0) {
        VitHlstNewFramePdfCoef(h, cv->output);
        r.activeSum += h->nbNew - 1;
      }
    }
    while (PdfVarShiftLastFrames(h->pdfVar)) {
      while (const int32_t* costs = PdfVarScoresNewFrame(h->pdfVar)) VitHlstDecodeFrame(h, costs);
    }
    r.frames += h->nbFramesDone;
  }
  r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  return r;
}

VitHlst* MakeDecoder(MkvDsc* m, int32_t factor, uint32_t nodes) {
  VitHlst* h = VitHlstAllocMemoryExt(m, 4, 2, 100, 10, 0);
  if (h == nullptr) return nullptr;
  VitHeuConfigure(&h->heu, factor, 0, 2000000, m->pdfDsc->nbCoef);
  if (nodes != 0) VitHlstAllocNodesBck(h, nodes);
  return h;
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
