// Histogram beam: the start-of-frame rules (factor, minimum, maximum, margin)
// and the histogram bookkeeping, on tables of cases.
#include "dec/vit_heur.h"

#include <gtest/gtest.h>

#include <vector>

#include "dec/internal/vit_heur_internal.h"

namespace {

class Beam {
 public:
  Beam(int32_t factor, uint32_t nbCoef, int32_t minA, int32_t maxA) {
    EXPECT_EQ(VitHeuAllocBins(&heu, 100), 1);
    VitHeuConfigure(&heu, factor, minA, maxA, nbCoef);
    VitHeuUpdateSeuils(&heu);  // start of a frame: empty histogram
  }
  ~Beam() { VitHeuFreeBins(&heu); }
  VitHeu heu = {};
};

TEST(VitHeu, StartOfFrameRules) {
  struct Case {
    const char* name;
    int32_t factor;
    uint32_t nbCoef;
    int32_t minA;
    int32_t maxA;
    std::vector<int32_t> scores;
    int32_t heurisBeam;
    int32_t beamInUse;
    int32_t base;
  } cases[] = {
      {"empty histogram: the beam", 30, 8, 0, 2000000, {}, 240, 240, -20000 - 240},
      {"empty histogram, beam below 32", 5, 1, 0, 2000000, {}, 32, 5, -20000 - 32},
      {"few entries: the maximum does not narrow",
       30,
       8,
       0,
       100,
       {1000, 990, 900, 800},
       240,
       240,
       760},
      {"maximum narrows to the bin where it is used up",
       30,
       8,
       0,
       2,
       {1000, 990, 900, 800},
       128,
       240,
       872},
      {"maximum of 1", 30, 8, 0, 1, {1000, 999, 700}, 32, 192, 968},
      {"minimum widens, margin above the beam", 5, 8, 3, 10, {1000, 990, 900, 800}, 128, 288, 872},
      {"minimum above the count is lowered to it", 5, 8, 10, 20, {1000, 900}, 128, 288, 872},
      {"factor below 5 is taken as 5", 2, 8, 0, 2000000, {}, 40, 40, -20040},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Beam b(c.factor, c.nbCoef, c.minA, c.maxA);
    for (int32_t s : c.scores) VitHeuNewState(&b.heu, s);
    int32_t base = VitHeuUpdateSeuils(&b.heu);
    EXPECT_EQ(b.heu.HeurisBeam, c.heurisBeam);
    EXPECT_EQ(b.heu.beamInUse, c.beamInUse);
    EXPECT_EQ(base, c.base);
    EXPECT_EQ(b.heu.threshold, -20000);
    EXPECT_EQ(b.heu.bestScore, -20000);
    for (int32_t i = 0; i < b.heu.nbBins; ++i) ASSERT_EQ(b.heu.bins[i], 0);
  }
}

TEST(VitHeu, ThresholdAndBest) {
  Beam b(30, 8, 0, 2000000);  // beam 240
  EXPECT_EQ(VitHeuIsStateValid(&b.heu, -19999), 1);
  EXPECT_EQ(VitHeuIsStateValid(&b.heu, -20000), 0);
  EXPECT_EQ(VitHeuNewState(&b.heu, 500), 1);
  EXPECT_EQ(b.heu.threshold, 260);
  EXPECT_EQ(VitHeuIsStateValid(&b.heu, 260), 0);  // equal to the threshold: rejected
  EXPECT_EQ(VitHeuIsStateValid(&b.heu, 261), 1);
  EXPECT_EQ(VitHeuNewState(&b.heu, 500), 0);  // equal to the best: no change
  EXPECT_EQ(VitHeuChkMax(&b.heu, 499), 0);
  EXPECT_EQ(b.heu.bestScore, 500);
}

TEST(VitHeu, HistogramShiftsWithTheBest) {
  Beam b(30, 8, 0, 2000000);
  VitHeuNewState(&b.heu, 0);
  VitHeuNewState(&b.heu, -100);   // band -4: bin 4
  VitHeuNewState(&b.heu, -3137);  // band -99: bin 99
  VitHeuNewState(&b.heu, -5000);  // past the last bin: counted in it
  EXPECT_EQ(b.heu.bins[0], 1);
  EXPECT_EQ(b.heu.bins[4], 1);
  EXPECT_EQ(b.heu.bins[99], 2);
  // Two bands up: everything moves by 2, the last bins pile up in bin 99.
  VitHeuNewState(&b.heu, 64);
  EXPECT_EQ(b.heu.bins[0], 1);
  EXPECT_EQ(b.heu.bins[2], 1);
  EXPECT_EQ(b.heu.bins[6], 1);
  EXPECT_EQ(b.heu.bins[99], 2);
  // Far above: every earlier count goes to the last bin.
  VitHeuNewState(&b.heu, 100000);
  EXPECT_EQ(b.heu.bins[0], 1);
  EXPECT_EQ(b.heu.bins[99], 5);
  int32_t total = 0;
  for (int32_t i = 0; i < b.heu.nbBins; ++i) total += b.heu.bins[i];
  EXPECT_EQ(total, 6);
}

TEST(VitHeu, ModStateMovesOneCount) {
  struct Case {
    const char* name;
    int32_t oldScore;
    int32_t newScore;
    int32_t newBin;
    int best;
  } cases[] = {
      {"within the range", -100, -10, 1, 0},
      {"old score beyond the range comes out of the last bin", -5000, -10, 1, 0},
      {"same band: nothing moves", -40, -33, 2, 0},
      {"new best", -100, 40, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Beam b(30, 8, 0, 2000000);
    VitHeuNewState(&b.heu, 0);
    VitHeuNewState(&b.heu, c.oldScore);
    EXPECT_EQ(VitHeuModState(&b.heu, c.oldScore, c.newScore), c.best);
    std::vector<int32_t> expect(100, 0);
    expect[c.best ? 1 : 0] += 1;  // the entry at 0 (one band below a best of 40)
    expect[c.newBin] += 1;
    for (int32_t i = 0; i < 100; ++i) ASSERT_EQ(b.heu.bins[i], expect[i]) << "bin " << i;
  }
}

TEST(VitHeu, ConfigurationGrowsTheBins) {
  Beam b(30, 200, 5, 3);  // beam 6000: band 187
  EXPECT_EQ(b.heu.beam, 6000);
  EXPECT_EQ(b.heu.nbBins, 188);
  EXPECT_EQ(b.heu.minActive, 5);
  EXPECT_EQ(b.heu.maxActive, 5);  // raised to the minimum
  for (int32_t i = 0; i < b.heu.nbBins; ++i) ASSERT_EQ(b.heu.bins[i], 0);
}

}  // namespace
