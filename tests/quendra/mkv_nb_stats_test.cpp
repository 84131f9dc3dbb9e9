// Tests of the run statistics and the summary text, byte for byte.
#include "quendra/mkv_nb_stats.h"

#include <gtest/gtest.h>

#include <string>

#include "dec/vit_etsynt.h"
#include "dec/vit_hlst.h"
#include "dec/vit_hlst_acc.h"
#include "dec/vit_pile.h"
#include "quendra/mkv_nb_reco.h"
#include "quendra/quendra_run_fixture.h"
#include "speechdata/bdlMkv.h"

namespace {

using quendratest::RunFixture;

// Accumulation is checked on bare records, while the printers write to a RunFixture's temporary
// result stream, which Output() rereads from its start. A test that needs a clean text therefore
// builds a new fixture. The settings test also loads the options into the decoder before printing,
// since that printer takes both the decoder and the options.
TEST(MkvNbStats, CumulAddsFramesAndTimeAndKeepsTheLargestNodes) {
  // Starting from nines makes a sum the init failed to clear visible: frames would end at 209
  // instead of 200.
  MkvNbRecoStats totals{9, 9, 9, 9, 9};
  EXPECT_EQ(MkvNbRecoInitStats(&totals), 0);
  const MkvNbRecoStats a{0, 120, 30, 500, 10};
  const MkvNbRecoStats b{0, 80, 12, 300, 40};
  MkvNbRecoCumulStats(&totals, &a);
  MkvNbRecoCumulStats(&totals, &b);
  // Both inputs carry records = 0, so the 2 comes from the number of cumul calls, not from adding
  // their fields.
  EXPECT_EQ(totals.records, 2);
  EXPECT_EQ(totals.frames, 200);
  EXPECT_EQ(totals.cpuMs, 42);
  // Each maximum is kept on its own: 500 comes from a and 40 from b, where sums would give 800 and
  // 50.
  EXPECT_EQ(totals.fwdNodes, 500);
  EXPECT_EQ(totals.bckNodes, 40);
}

TEST(MkvNbStats, TotalsLine) {
  struct Case {
    MkvNbRecoStats totals;
    const char* expected;
  };
  // With zero frames the mean must print as 0.00 despite the zero divisor. In the second case 1250
  // ms / 400 frames is exactly 3.125, a tie that rounds to the even digit, 3.12.
  const Case cases[] = {
      {{0, 0, 0, 0, 0},
       "!  -> Global statistics : 0 records, 0 frames 0.000s -> 0.00 ms/fr , Max : 0 nodes "
       "Forward, 0 nodes Backward  \n"},
      {{3, 400, 1250, 4321, 17},
       "!  -> Global statistics : 3 records, 400 frames 1.250s -> 3.12 ms/fr , Max : 4321 nodes "
       "Forward, 17 nodes Backward  \n"},
  };
  for (const Case& c : cases) {
    RunFixture r;
    MkvNbRecoPrintStats(r.run->out, &c.totals);
    EXPECT_EQ(r.Output(), c.expected);
  }
}

TEST(MkvNbStats, ModelAndErrorLines) {
  RunFixture r;
  std::snprintf(r.run->modelName, sizeof r.run->modelName, "/m/chess.gkz");
  const std::string model =
      "!  -> Model : /m/chess.gkz\n"
      "!  -> 4 states , 8 transitions (with empty 5) for 5 words\n"
      "!  -> Without precompiled BackTracking \n"
      "!  -> Without precompiled  FwdTracking (for partial decodage)\n"
      "!  -> 3 Pdf with 3 gaussian functions (1 coefficients) .\n";
  MkvNbRecoPrintMkvInfo(r.run->out, r.run);
  EXPECT_EQ(r.Output(), model + "!  ->  NO ERROR \n");

  RunFixture s;
  // Set in descending order, yet expected in ascending index order; the TOTAL line adds the
  // counts, 1 + 2 = 3.
  s.run->errors[7] = 2;
  s.run->errors[2] = 1;
  const uint32_t entries[] = {1, 2};
  // The fixture's destructor frees this table, so the test must not.
  s.run->etSynt = VitEtSyntGet(s.run->mkv, 2, entries);
  ASSERT_NE(s.run->etSynt, nullptr);
  MkvNbRecoPrintMkvInfo(s.run->out, s.run);
  const std::string out = s.Output();
  const std::string pre = "!  -> Precompiled BackTracking : size = " +
                          std::to_string(VitEtSyntGetMaxHash(s.run->etSynt)) + " nodes , " +
                          std::to_string(VitEtSyntGetEtatsPreCompute(s.run->etSynt)) +
                          " precompiled states \n";
  EXPECT_NE(out.find(pre), std::string::npos) << out;
  const std::string errors = std::string("!  ->  ERRORS : 1    ") + BMERR_ErrName[2] +
                             " .\n"
                             "!  ->  ERRORS : 2    [No solution] .\n"
                             "!  ->  ERRORS : 3    TOTAL .\n";
  // Without this guard a short output would wrap the unsigned subtraction below and make substr
  // throw.
  ASSERT_GE(out.size(), errors.size());
  EXPECT_EQ(out.substr(out.size() - errors.size()), errors);
}

TEST(MkvNbStats, SettingsLines) {
  RunFixture r;
  MkvNbRecoOptions& o = r.run->options;
  o.purgeBck = -1;
  VitHlstSetHeurEx(r.run->vit, o.heuristique, o.minStates, o.maxStates);
  VitHlstSetFreqPurgeBck(r.run->vit, o.purgeBck);
  VitHlstSetPileFreqPurge(r.run->vit, o.purgePile);
  // The option takes the mask the decoder returns, not the 0 passed in; the expected line shows it
  // as 0xffffffff.
  o.mskNumMot = static_cast<int32_t>(VitHlstSetMskNumMot(r.run->vit, 0));
  MkvNbRecoPrintoptions(r.run->out, r.run->vit, &o, "unused");
  EXPECT_EQ(r.Output(),
            "!  -> Viterbi using an active states list\n"
            "!  -> Computing Pdf's on demand using 4 frame blocks\n"
            "!  -> Beam Search Heuristic = 30, etats actifs [0 2000000].\n"
            "!  -> Syntaxic Path Decoding Heap Sizes : Initial = 100 ; Final = 100 , Pruning every "
            "-1 ; framesWord mask = 0xffffffff\n"
            "!  -> Buffer for recognized word's list : Initial = 10 ; Final = 10\n"
            "!  -> NBest parameters : Forward = 0 nodes , Backward =50000 nodes ; Delta 200/fr, "
            "Pruning every -1 Fr ; 1 asked solutions \n");
}

}  // namespace
