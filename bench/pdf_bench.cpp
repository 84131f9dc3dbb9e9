// Pdf scorers on the example command model (chess.gkz) and on a large
// generated model: one-frame, generic (B = 2, 3, 5) and four-frame scorers,
// eager and lazy. Each iteration scores one utterance of 200 frames. The
// counter ns_per_gauss_coef is the time per Gaussian, per coefficient, per
// frame, counting every Gaussian of the model (in the lazy runs the decoder
// stand-in asks for a third of the pdfs, or for all of them).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "dec/mkv_dsc.h"
#include "dec/mkv_gkz.h"
#include "dec/pdf_sub.h"

namespace {

// Run uses this both to size its input and to compute the work it reports, so the two stay in
// step.
constexpr int kFrames = 200;

// 4096 Gaussians of 8 coefficients, 1024 pdfs of 4 components.
PdfDsc* LargeModel() {
  // A fixed seed and a fixed order of draws give the same model at each start, so timings of
  // different scorers refer to the same data.
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  const uint32_t n = 8, nbGauss = 4096, nbPdf = 1024, k = 4;
  PdfDsc* d = PdfDscAllocMemory();
  d->nbCoef = n;
  d->norm = static_cast<CoefNorm*>(std::calloc(n, sizeof(CoefNorm)));
  for (uint32_t c = 0; c < n; ++c) d->norm[c] = {1, 0.0f, 5243.0f};
  d->scale = 32.0f / 4096.0f;
  d->clip = 32759.0f;
  d->nbGauss = nbGauss;
  d->gauss = static_cast<PdfGauss*>(std::calloc(nbGauss, sizeof(PdfGauss)));
  d->nbMeans = d->nbPrecs = n * nbGauss;
  d->means = static_cast<float*>(std::calloc(n * nbGauss, sizeof(float)));
  d->precs = static_cast<float*>(std::calloc(n * nbGauss, sizeof(float)));
  for (uint32_t g = 0; g < nbGauss; ++g) {
    // The Gaussian borrows its slice of the two shared arrays: with 8 coefficients, g = 2 points
    // at entries 16 to 23.
    d->gauss[g] = {nullptr, 1, 133.0f + 20.0f * u(rng), d->means + g * n, d->precs + g * n};
    for (uint32_t c = 0; c < n; ++c) {
      // Both values are whole numbers: means run from -600 to 599, precisions from 1023 to 5117,
      // and the 1.5 offset keeps the latter positive.
      d->means[g * n + c] = std::floor(600.0f * u(rng));
      d->precs[g * n + c] = std::floor(2047.0f * (1.5f + u(rng)));
    }
  }
  d->nbPdf = nbPdf;
  d->pdfs = static_cast<PdfMixture*>(std::calloc(nbPdf, sizeof(PdfMixture)));
  d->nbComp = nbPdf * k;
  d->compGauss = static_cast<int32_t*>(std::calloc(nbPdf * k, sizeof(int32_t)));
  d->compLogW = static_cast<int32_t*>(std::calloc(nbPdf * k, sizeof(int32_t)));
  d->compCount = static_cast<int32_t*>(std::calloc(nbPdf * k, sizeof(int32_t)));
  for (uint32_t p = 0; p < nbPdf; ++p) {
    d->pdfs[p] = {nullptr, 1, k, d->compGauss + p * k, d->compLogW + p * k, d->compCount + p * k};
    for (uint32_t i = 0; i < k; ++i) {
      // Components are drawn independently, so a pdf may name the same Gaussian twice and some
      // Gaussians may belong to no pdf.
      d->compGauss[p * k + i] = static_cast<int32_t>(rng() % nbGauss);
      d->compLogW[p * k + i] = -static_cast<int32_t>(rng() % 20);
    }
  }
  return d;
}

struct Models {
  MkvDsc* chess = nullptr;
  PdfDsc* large = nullptr;
  Models() {
    chess = MkvDscReadFromGkz(SPEECH_EXAMPLES_DIR "/models/chess.gkz");
    large = LargeModel();
  }
  ~Models() {
    MkvDscFreeMemory(chess);
    PdfDscFreeMemory(large);
  }
};

// The static is built at the first call, which comes from Chess or Large before the timed loop, so
// loading the models is not measured. Later benchmarks share the same two models.
Models& TheModels() {
  static Models m;
  return m;
}

// Feeds the same random frames to one scorer in every iteration. askEvery selects the pdfs read
// back: 0 selects none, 3 takes pdfs 3, 6, 9 and so on, 1 takes all from pdf 1 up.
void Run(benchmark::State& state, PdfDsc* d, uint32_t block, int mode, int askEvery) {
  if (d == nullptr) {
    state.SkipWithError("model not found (build the example_models target)");
    return;
  }
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(-2000.0f, 2000.0f);
  std::vector<std::vector<float>> frames(kFrames, std::vector<float>(d->nbCoef));
  for (auto& f : frames)
    for (float& v : f) v = std::floor(u(rng));
  // The pdfs the decoder stand-in asks for, the same for every frame.
  std::vector<uint32_t> asked;
  // Pdf 0 is left out because take reads its cost for every frame anyway; testing askEvery first
  // avoids a modulo by zero.
  for (uint32_t p = 1; p < d->nbPdf; ++p)
    if (askEvery != 0 && p % askEvery == 0) asked.push_back(p);
  PdfVar* v = PdfVarAllocMemory(d, block, mode);
  int64_t sink = 0;
  auto take = [&](int32_t* costs) {
    sink += costs[0];
    // A cost of zero or less is taken as not yet computed and is requested through ScoreForPdf; a
    // positive one is used as it stands.
    for (uint32_t p : asked) sink += costs[p] <= 0 ? v->ScoreForPdf(v, p) : costs[p];
  };
  for (auto _ : state) {
    PdfVarNewRecognition(v);
    for (const auto& f : frames)
      if (PdfVarInsertNewFrame(v, f.data()))
        while (int32_t* c = PdfVarScoresNewFrame(v)) take(c);
    // Frames still waiting for a complete block are scored here: 200 frames in blocks of 3 make 66
    // blocks and leave 2 over.
    while (PdfVarShiftLastFrames(v))
      while (int32_t* c = PdfVarScoresNewFrame(v)) take(c);
  }
  // Without a visible use of the sum, the compiler could drop the reads that feed it.
  benchmark::DoNotOptimize(sink);
  PdfVarFreeMemory(v);
  const double work = double(kFrames) * d->nbGauss * d->nbCoef;
  // The library scales the work by the iteration count and inverts the rate into time per unit.
  // The large model has 200 * 4096 * 8 = 6553600 units, so an iteration of 6.5536 ms shows as 1
  // ns.
  state.counters["ns_per_gauss_coef"] = benchmark::Counter(
      work, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Chess(benchmark::State& s, uint32_t b, int mode, int ask) {
  MkvDsc* m = TheModels().chess;
  // A model that could not be read is passed on as null, which Run turns into a skipped benchmark.
  Run(s, m != nullptr ? m->pdfDsc : nullptr, b, mode, ask);
}
void Large(benchmark::State& s, uint32_t b, int mode, int ask) {
  Run(s, TheModels().large, b, mode, ask);
}

void Register() {
  struct Scorer {
    const char* name;
    uint32_t block;
  };
  const Scorer scorers[] = {{"1frm", 1}, {"std2", 2}, {"std3", 3}, {"4frm", 4}, {"std5", 5}};
  const struct {
    const char* name;
    int mode, ask;
  } modes[] = {{"eager", 1, 0}, {"lazy_third", 2, 3}, {"lazy_all", 2, 1}};
  // Three modes, five scorers and two models make 30 benchmarks, with names such as
  // chess/4frm/lazy_third.
  for (const auto& m : modes)
    for (const Scorer& s : scorers) {
      const std::string suffix = std::string("/") + s.name + "/" + m.name;
      benchmark::RegisterBenchmark(("chess" + suffix).c_str(), Chess, s.block, m.mode, m.ask);
      benchmark::RegisterBenchmark(("large" + suffix).c_str(), Large, s.block, m.mode, m.ask);
    }
}

}  // namespace

int main(int argc, char** argv) {
  Register();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
