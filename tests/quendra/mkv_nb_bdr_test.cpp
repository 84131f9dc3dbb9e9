// Tests of the result stream: solution lines byte for byte (field order,
// widths, markers, Last=1), "!EXP:" lines, alignment blocks, error lines with
// their standard-error copies, relayed comment lines, and the bounds of the
// line buffer.
#include "quendra/mkv_nb_bdr.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dec/vit_hlst_bck.h"
#include "dec/vit_hlst_res.h"
#include "dec/vit_res.h"
#include "dec/vitres_test_support.h"
#include "nbest/mnbs_synt.h"
#include "quendra/mkv_nb_stats.h"
#include "quendra/quendra_run_fixture.h"
#include "speechdata/bdl.h"
#include "support/stderr_capture.h"

namespace {

using quendratest::RunFixture;
using testsupport::StderrCapture;

// Begins with a blank and stops at a semicolon with no line end, so the solution fields can be
// appended straight to it.
const char kPrefix[] = " File=\"/d/a.prl\" ; Num=01 ; Flags=0x00 ; Name= ;";

// No option is set, so prefix, solution and closing field share one line: MkvNbInitBdrLine starts
// it, MkvNbNxtSolToBdr appends the fields, and MkvNbEndBdrLine adds Last=1 and the line end.
TEST(MkvNbBdrLine, OneBestSolutionLine) {
  RunFixture r;
  r.run->uttStats.frames = 42;
  MkvNbInitBdrLine(r.run, kPrefix);
  // Solutions are numbered from 0 and printed from 1. Gscore is the sum of the two numbers given
  // here: -123 + 1000 = 877.
  r.SetSol(0, -123, 1000, {1, 3});
  MkvNbNxtSolToBdr(r.run, 0);
  MkvNbEndBdrLine(r.run, nullptr, 0);
  EXPECT_EQ(r.Output(), std::string(kPrefix) +
                            " Sol=1  ; Dec=\"roquer pose\" ; Score=-123  ; Gscore=877     ; "
                            "NbFrames=42  ; Last=1 ;\n");
}

// Numbers are left-aligned and padded to a least width, then followed by a blank and the
// semicolon: two characters for Sol, five for Score, seven for Gscore, three for NbFrames. Number
// 9 therefore gives "Sol=10 ;" and number 0 gives "Sol=1  ;".
TEST(MkvNbBdrLine, FieldsAndWidths) {
  struct Case {
    const char* name;
    int32_t number;
    std::vector<uint32_t> words;
    int32_t nbWords;  // overrides the count when not 0
    const char* expected;
  };
  // An empty word list still prints an empty Dec, whereas a negative count, which marks a sentence
  // too long for the record, drops the field. A name holding a blank is put between backquotes, so
  // that it does not read as two words.
  const Case cases[] = {
      {"tenth solution",
       9,
       {4},
       0,
       " Sol=10 ; Dec=\"sil\" ; Score=5     ; Gscore=15      ; NbFrames=7   ;"},
      {"name with a blank",
       0,
       {1, 2, 4},
       0,
       " Sol=1  ; Dec=\"roquer `grand roque` sil\" ; Score=5     ; Gscore=15      ; "
       "NbFrames=7   ;"},
      {"no word", 0, {}, 0, " Sol=1  ; Dec=\"\" ; Score=5     ; Gscore=15      ; NbFrames=7   ;"},
      {"too many words",
       0,
       {},
       -MKV_NB_MAX_WORDS,
       " Sol=1  ; Score=5     ; Gscore=15      ; NbFrames=7   ;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture r;
    r.run->uttStats.frames = 7;
    // Setting the prefix directly writes nothing to the stream. With an empty prefix the buffer
    // holds just the solution fields, read below before Last=1 is added.
    MkvNbSetBdrPrefix(r.run, "");
    r.SetSol(c.number, 5, 10, c.words);
    // Has to follow SetSol, so that the forced count is the one the writer sees.
    if (c.nbWords != 0) r.run->sol.nbWords = c.nbWords;
    MkvNbNxtSolToBdr(r.run, 0);
    EXPECT_EQ(std::string(r.run->bdrLine), c.expected);
  }
}

// marqueurTemporel adds Dectm, with the frame of each word in brackets. scoreTemporel adds the
// word's score behind the frame, and partialEnd adds NbDropFrames at the end of the line.
TEST(MkvNbBdrLine, MarkersPartialEndAndVerbose) {
  struct Case {
    const char* name;
    int32_t scoreTemporel;
    int32_t partialEnd;
    // -1 stands for no partial end found yet and is printed as 0; other values are printed as they
    // are, here 17.
    int32_t dropFrames;
    int32_t verbose;
    bool selection;
    const char* expected;  // after " Sol=1  ; Dec=\"roquer pose\" ;"
  };
  const Case cases[] = {
      {"frames", 0, 0, -1, 0, false,
       " Dectm=\"roquer[3] pose[9]\" ; Score=-4    ; Gscore=6       ; NbFrames=12  ;"},
      {"frames and scores", 1, 0, -1, 0, false,
       " Dectm=\"roquer[3,-20] pose[9,-55]\" ; Score=-4    ; Gscore=6       ; NbFrames=12  ;"},
      {"frames through the selection", 0, 0, -1, 0, true,
       " Dectm=\"roquer[22] pose[31]\" ; Score=-4    ; Gscore=6       ; NbFrames=12  ;"},
      {"no partial end yet", 0, 1, -1, 0, false,
       " Dectm=\"roquer[3] pose[9]\" ; Score=-4    ; Gscore=6       ; NbFrames=12  ; "
       "NbDropFrames=0   ;"},
      {"partial end", 0, 1, 17, 0, false,
       " Dectm=\"roquer[3] pose[9]\" ; Score=-4    ; Gscore=6       ; NbFrames=12  ; "
       "NbDropFrames=17  ;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture r;
    r.run->options.marqueurTemporel = 1;
    r.run->options.scoreTemporel = c.scoreTemporel;
    r.run->options.partialEnd = c.partialEnd;
    r.run->dropFrames = c.dropFrames;
    r.run->uttStats.frames = 12;
    // Selection [20,26][30,40]: decoded frame 3 is frame 22, 9 is 31.
    std::vector<uint8_t> flags(41, 0);
    // Decoded frames count from 1, so index 0 holds a filler, the frame before the selection. The
    // first range fills indices 1 to 7 with 20 to 26 and the second starts at index 8 with 30, so
    // map[3] is 22 and map[9] is 31.
    std::vector<int32_t> map = {19};
    for (int f = 20; f <= 26; ++f) flags[f] = 1, map.push_back(f);
    for (int f = 30; f <= 40; ++f) flags[f] = 1, map.push_back(f);
    // Lends the run pointers into the two local vectors. 41 is the length of flags, which covers
    // frames 0 to 40.
    if (c.selection) r.run->validFrames = {41, flags.data(), map.data()};
    MkvNbSetBdrPrefix(r.run, "");
    r.SetSol(0, -4, 10, {1, 3});
    // Set by hand in place of a decoder result. Entry i belongs to word i of the solution:
    // "roquer" gets frame 3 and score -20, "pose" frame 9 and score -55.
    r.run->markFrames[0] = 3;
    r.run->markFrames[1] = 9;
    r.run->markScores[0] = -20;
    r.run->markScores[1] = -55;
    MkvNbNxtSolToBdr(r.run, 1);
    EXPECT_EQ(std::string(r.run->bdrLine),
              std::string(" Sol=1  ; Dec=\"roquer pose\" ;") + c.expected);
    // The vectors are destroyed before the fixture, being declared after it, so the run must not
    // keep pointers into them.
    r.run->validFrames = {};
  }
}

// Verbose mode adds Bnodes and Time to the solution line, and Fnodes, Hsize and Dscore to the
// closing part.
TEST(MkvNbBdrLine, VerboseFields) {
  RunFixture r;
  r.run->options.verbose = 1;
  MkvNbSetBdrPrefix(r.run, "");
  r.SetSol(0, 1, 2, {4});
  r.run->sol.bckNodes = 321;
  MkvNbNxtSolToBdr(r.run, 0);
  const std::string line = r.run->bdrLine;
  const std::string head =
      " Sol=1  ; Dec=\"sil\" ; Score=1     ; Gscore=3       ; NbFrames=0   ; "
      "Bnodes=321    ; Time=";
  // The time differs from run to run, so the text is compared up to "Time=" and then again at its
  // last two characters.
  ASSERT_EQ(line.substr(0, head.size()), head);
  EXPECT_EQ(line.substr(line.size() - 2), " ;");

  // A fresh decoder holds one word-history element.
  VitBckResult b{};
  // endNode is still 0 here, meaning that no final node was reached. The closing part then shows
  // the frame as well as the node count: 77/12fr.
  b.maxUsed = 77;
  b.curFrame = 12;
  MkvNbSetBdrPrefix(r.run, "P");
  MkvNbEndBdrLine(r.run, &b, -9);
  // With an end node the frame is left out and Fnodes shows 77 alone, even though curFrame is
  // still 12.
  b.endNode = 5;
  MkvNbSetBdrPrefix(r.run, "Q");
  MkvNbEndBdrLine(r.run, &b, 0);
  EXPECT_EQ(r.Output(),
            "P Last=1 ; Fnodes=77/12fr ; Hsize=1      ; Dscore=-9    ;\n"
            "Q Last=1 ; Fnodes=77     ; Hsize=1      ; Dscore=0     ;\n");
}

// With several solutions asked for, the prefix goes out on its own "!EXP:" line and the solution
// lines start without it.
TEST(MkvNbBdrLine, ExpLineWithSeveralSolutions) {
  RunFixture r;
  r.run->options.solutions = 3;
  r.run->uttStats.frames = 5;
  MkvNbInitBdrLine(r.run, kPrefix);
  for (int i = 0; i < 3; ++i) {
    r.SetSol(i, -i, 0, {static_cast<uint32_t>(i + 1)});
    // Called directly, as the search would call it. Each solution line is held back until the next
    // solution or the end arrives, because Last=1 can be added only once it is known that no other
    // follows.
    MkvNbRecoSolFind(r.run, &r.run->sol, 0);
  }
  MkvNbEndBdrLine(r.run, nullptr, 0);
  EXPECT_EQ(r.Output(),
            std::string("!EXP:  ") + kPrefix +
                "\n"
                " Sol=1  ; Dec=\"roquer\" ; Score=0     ; Gscore=0       ; NbFrames=5   ;\n"
                " Sol=2  ; Dec=\"`grand roque`\" ; Score=-1    ; Gscore=-1      ; "
                "NbFrames=5   ;\n"
                " Sol=3  ; Dec=\"pose\" ; Score=-2    ; Gscore=-2      ; NbFrames=5   ; "
                "Last=1 ;\n");
}

// A reader can wait for Last=1 even when nothing was recognised. The same run is used twice, which
// also shows that MkvNbInitBdrLine starts afresh after a closed line.
TEST(MkvNbBdrLine, NoSolutionStillGetsItsLastLine) {
  RunFixture r;
  MkvNbInitBdrLine(r.run, kPrefix);
  MkvNbEndBdrLine(r.run, nullptr, 0);
  r.run->options.solutions = 2;
  MkvNbInitBdrLine(r.run, kPrefix);
  MkvNbEndBdrLine(r.run, nullptr, 0);
  EXPECT_EQ(r.Output(), std::string(kPrefix) + " Last=1 ;\n!EXP:  " + kPrefix + "\n Last=1 ;\n");
}

TEST(MkvNbBdrLine, ApprenticeshipMarkAndFreeDecodingWithNetwork) {
  RunFixture r;
  r.run->options.apprentissage = 1;
  // Any non-null network pointer makes the line hold the free decoding first.
  r.run->net = reinterpret_cast<fsn*>(&r);
  MkvNbInitBdrLine(r.run, "N");
  // Number -1 is the free decoding and prints as Sol=0, by the same rule of number plus one.
  r.SetSol(-1, 7, 0, {4});
  MkvNbDecSolToBdr(r.run, nullptr);
  r.SetSol(0, 6, 0, {1});
  // The last argument marks the reference solution. Its line gets "App = 1", placed before Last=1,
  // while the free decoding above goes without it.
  MkvNbRecoSolFind(r.run, &r.run->sol, 1);
  MkvNbEndBdrLine(r.run, nullptr, 0);
  // The pointer leads to the fixture and not to a network, so it is cleared before the fixture is
  // torn down.
  r.run->net = nullptr;
  EXPECT_EQ(r.Output(),
            "!EXP:  N\n"
            " Sol=0  ; Dec=\"sil\" ; Score=7     ; Gscore=7       ; NbFrames=0   ;\n"
            " Sol=1  ; Dec=\"roquer\" ; Score=6     ; Gscore=6       ; NbFrames=0   ; App = 1 ; "
            "Last=1 ;\n");
}

// Rows over the fixture's transitions: 5 (0->0 pdf 0), 0 (0->1 roquer),
// 6 (1->1 pdf 1), 1 (1->2 "grand roque"), 7 (2->2 pdf 2), 3 (2->3 no word).
struct Rows {
  // The four vectors are parallel, one entry per row. An empty transition carries the frame of the
  // acoustic transition before it.
  std::vector<int32_t> trans = {5, 0, 6, 1, 7, 3};
  std::vector<int32_t> frames = {1, 1, 2, 2, 3, 3};
  std::vector<int32_t> local = {0, -1, -12, 0, -3, -4};
  // Deliberately independent of local: from the third row to the fourth it falls from -23 to -25
  // while local is 0. Printing one column in place of the other, or summing local, would therefore
  // show.
  std::vector<int32_t> cumul = {-10, -11, -23, -25, -33, -37};
};

TEST(MkvNbBdrAlign, BlockListsEveryRowAndRebuildsTheWords) {
  RunFixture r;
  r.run->options.alignement = 1;
  r.run->options.marqueurTemporel = 1;
  Rows rows;
  // Three wrong words are put in first, so that the checks below can tell a rebuilt list from one
  // left untouched.
  r.SetSol(0, 0, 0, {3, 3, 3});
  MkvNbPrintAlign(r.run, 6, rows.trans.data(), rows.frames.data(), rows.local.data(),
                  rows.cumul.data());
  EXPECT_EQ(
      r.Output(),
      " AlSize=6   ;\n"
      " Frame=01 ; AlSc=0     ; Gscore=-10     ; TrNum=5     ; TrPdfs=\"p\" ; StDeb=     0 ; "
      "StFin=     0 ; \n"
      " Frame=01 ; AlSc=-1    ; Gscore=-11     ; TrNum=0     ; TrVide=\"roquer\" ; StDeb=     0 "
      "; StFin=     1 ; \n"
      " Frame=02 ; AlSc=-12   ; Gscore=-23     ; TrNum=6     ; TrPdfs=\"p\" ; StDeb=     1 ; "
      "StFin=     1 ; \n"
      " Frame=02 ; AlSc=0     ; Gscore=-25     ; TrNum=1     ; TrVide=\"grand roque\" ; StDeb= "
      "    1 ; StFin=     2 ; \n"
      " Frame=03 ; AlSc=-3    ; Gscore=-33     ; TrNum=7     ; TrPdfs=\"p\" ; StDeb=     2 ; "
      "StFin=     2 ; \n"
      " Frame=03 ; AlSc=-4    ; Gscore=-37     ; TrNum=3     ; TrVide=\"\" ; StDeb=     2 ; "
      "StFin=     3 ; \n");
  // Six rows give two words: the acoustic rows add none, and neither does transition 3, whose word
  // is empty.
  ASSERT_EQ(r.run->sol.nbWords, 2);
  EXPECT_EQ(r.run->solWords[0], 1u);
  EXPECT_EQ(r.run->solWords[1], 2u);
  EXPECT_EQ(r.run->markFrames[0], 1);
  EXPECT_EQ(r.run->markFrames[1], 2);
  // Marker scores come from the cumulated column at the word's own row: -11 and -25, not the local
  // -1 and 0.
  EXPECT_EQ(r.run->markScores[0], -11);
  EXPECT_EQ(r.run->markScores[1], -25);
}

// Without the alignement option the rows are still walked, because the markers need the words and
// frames taken from them.
TEST(MkvNbBdrAlign, MarkersAloneWriteNothingButRebuildTheWords) {
  RunFixture r;
  r.run->options.marqueurTemporel = 1;
  Rows rows;
  MkvNbPrintAlign(r.run, 6, rows.trans.data(), rows.frames.data(), rows.local.data(),
                  rows.cumul.data());
  EXPECT_EQ(r.Output(), "");
  EXPECT_EQ(r.run->sol.nbWords, 2);
}

TEST(MkvNbBdrAlign, MoreLabelsThanTheRecordHoldsDropDec) {
  RunFixture r;
  // Every row is transition 0, which carries "roquer", so the rows yield five words more than the
  // record can hold.
  const size_t n = MKV_NB_MAX_WORDS + 5;
  std::vector<int32_t> trans(n, 0), frames(n, 1);
  std::vector<int32_t> scores(n, 0);
  MkvNbPrintAlign(r.run, static_cast<int32_t>(n), trans.data(), frames.data(), scores.data(),
                  scores.data());
  // The negated capacity marks the overflow. The solution line then leaves Dec out instead of
  // showing a shortened sentence.
  EXPECT_EQ(r.run->sol.nbWords, -MKV_NB_MAX_WORDS);
  MkvNbSetBdrPrefix(r.run, "");
  MkvNbNxtSolToBdr(r.run, 0);
  EXPECT_EQ(std::string(r.run->bdrLine).find("Dec="), std::string::npos);
}

TEST(MkvNbBdrBounds, DecoderResultsAreCopiedWithinTheRecord) {
  struct Case {
    const char* name;
    int32_t nbWords;
    int32_t expected;
  };
  const Case cases[] = {
      {"two words", 2, 2},
      {"failed result", -1, -1},
      {"exactly full", MKV_NB_MAX_WORDS, MKV_NB_MAX_WORDS},
      {"one word too many", MKV_NB_MAX_WORDS + 1, -MKV_NB_MAX_WORDS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture r;
    // One word beyond the record's capacity, so that the last case has real entries behind its
    // count.
    VitResult* res = VitResultAllocMemory(MKV_NB_MAX_WORDS + 1);
    ASSERT_NE(res, nullptr);
    res->nbWords = c.nbWords;
    res->score = -77;
    // Words cycle through 1 to 4 and frames count from 1, so the last marker copied must equal the
    // number of words.
    for (uint32_t i = 0; i < MKV_NB_MAX_WORDS + 1; ++i) {
      res->words[i] = 1 + i % 4;
      res->wordFrames[i] = i + 1;
      res->wordScores[i] = -static_cast<int32_t>(i);
    }
    MkvNbSolFromResult(r.run, res, 0);
    MkvNbCopyMarkers(r.run, res);
    EXPECT_EQ(r.run->sol.nbWords, c.expected);
    EXPECT_EQ(r.run->sol.score, -77);
    // Compares addresses: the record has to point at the run's own buffer, since the decoder
    // result is freed below.
    EXPECT_EQ(r.run->sol.words, r.run->solWords);
    // Negative counts have no last entry to compare. -1 passes through unchanged and so stays
    // distinct from the overflow mark.
    if (c.expected > 0) {
      EXPECT_EQ(r.run->solWords[c.expected - 1], res->words[c.expected - 1]);
      EXPECT_EQ(r.run->markFrames[c.expected - 1], c.expected);
    }
    VitResultFreeMemory(res);
  }
}

TEST(MkvNbBdrBounds, LongWordListIsLeftOutAndTheLineStaysWhole) {
  RunFixture r;
  r.run->options.marqueurTemporel = 1;
  r.run->options.scoreTemporel = 1;
  // 3000 words of "grand roque" with markers: far more than the line holds.
  std::vector<uint32_t> words(3000, 2);
  // The words alone are already too long: "`grand roque`" and a blank take 14 characters, and 3000
  // x 14 = 42000 exceeds the 29999 that fit. Both Dectm and Dec are therefore dropped, while the
  // scores and Last=1 remain.
  for (int i = 0; i < 3000; ++i) {
    r.run->markFrames[i] = 100000 + i;
    r.run->markScores[i] = -1000000 - i;
  }
  MkvNbInitBdrLine(r.run, kPrefix);
  r.SetSol(0, 1, 1, words);
  MkvNbNxtSolToBdr(r.run, 1);
  MkvNbEndBdrLine(r.run, nullptr, 0);
  const std::string out = r.Output();
  EXPECT_EQ(out, std::string(kPrefix) +
                     " Sol=1  ; Score=1     ; Gscore=2       ; NbFrames=0   ; Last=1 ;\n");

  // A list that fits is kept even when the markers do not.
  RunFixture s;
  s.run->options.marqueurTemporel = 1;
  s.run->options.scoreTemporel = 1;
  std::vector<uint32_t> some(1500, 4);  // "sil": 1500 x 4 bytes
  // With its marker a word takes 21 characters, as in "sil[100000,-1000000] ", and 1500 x 21 =
  // 31500 is over the limit. Without markers the list needs about 6000, so Dec stays.
  for (int i = 0; i < 1500; ++i) {
    s.run->markFrames[i] = 100000 + i;
    s.run->markScores[i] = -1000000 - i;
  }
  MkvNbSetBdrPrefix(s.run, "");
  s.SetSol(0, 1, 1, some);
  MkvNbNxtSolToBdr(s.run, 1);
  const std::string line = s.run->bdrLine;
  EXPECT_EQ(line.find("Dectm="), std::string::npos);
  EXPECT_NE(line.find(" Dec=\"sil sil"), std::string::npos);
  EXPECT_NE(line.find(" Score=1 "), std::string::npos);
}

TEST(MkvNbBdrBounds, LongPrefixAndFieldsAreCutInsideTheBuffer) {
  RunFixture r;
  const std::string prefix(MKV_NB_LINE_SIZE + 100, 'x');
  MkvNbSetBdrPrefix(r.run, prefix.c_str());
  // One byte of the buffer is kept for the terminating zero.
  EXPECT_EQ(std::string(r.run->bdrLine).size(), static_cast<size_t>(MKV_NB_LINE_SIZE - 1));
  r.SetSol(0, 1, 1, {1});
  // The buffer is already full, so neither the solution fields nor Last=1 find room. The line end
  // still goes out, which gives the 30000 bytes checked below.
  MkvNbNxtSolToBdr(r.run, 0);
  MkvNbEndBdrLine(r.run, nullptr, 0);
  const std::string out = r.Output();
  EXPECT_EQ(out.size(), static_cast<size_t>(MKV_NB_LINE_SIZE));  // 29999 characters + line end
  EXPECT_EQ(out.back(), '\n');
}

TEST(MkvNbBdrErrors, ErrorLinesAndStandardErrorCopies) {
  struct Case {
    const char* name;
    int32_t outStream;
    bool open;
    const char* out;
    const char* err;
  };
  // The standard-error copy adds the list and line, and is made for file output or when no output
  // is open. Stream output gets none.
  const Case cases[] = {
      {"file output", 0, true, "!  ERROR  [No solution] -> Bnodes=12 \n",
       "\r ERROR [No solution] -> Bnodes=12 (BDL=/d/a.f10 LINE=-1)\n"},
      {"stream output", 1, true, "!  ERROR  [No solution] -> Bnodes=12 \n", ""},
      {"no output yet", 1, false, "",
       "\r ERROR [No solution] -> Bnodes=12 (BDL=/d/a.f10 LINE=-1)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture r;
    r.run->options.outStream = c.outStream;
    FILE* saved = r.run->out;
    if (!c.open) r.run->out = nullptr;
    StderrCapture capture;
    MkvNbAddError(r.run, 7, "Bnodes=%d", 12);
    EXPECT_EQ(capture.Text(), c.err);
    // Put back before Output() reads the stream and the fixture is torn down.
    r.run->out = saved;
    EXPECT_EQ(r.Output(), c.out);
    // The error is counted even in the case where no output is open.
    EXPECT_EQ(r.run->errors[7], 1);
  }
}

TEST(MkvNbBdrErrors, NamesCountsAndCutTexts) {
  EXPECT_STREQ(MkvNbErrName(1), "[Incorrect Bdl Line]");
  EXPECT_STREQ(MkvNbErrName(8), "[Syntactically Incorrect Sentence]");
  EXPECT_STREQ(MkvNbErrName(9), "[Record with exhaustion of bck nodes during forward pass]");
  RunFixture r;
  const std::string text(20000, 'y');
  StderrCapture capture;
  MkvNbAddError(r.run, 1, " Champ Selectframe = '%s' ", text.c_str());
  // An empty text still gives a whole error line and is counted, hence the two errors of type 1
  // below.
  MkvNbAddError(r.run, 1, "%s", "");
  MkvNbAddError(r.run, 9, "%s", "");
  const std::string err = capture.Text();
  EXPECT_EQ(r.run->errors[1], 2);
  EXPECT_EQ(r.run->errors[9], 1);
  const std::string out = r.Output();
  const std::string head = "!  ERROR  [Incorrect Bdl Line] ->  Champ Selectframe = '";
  ASSERT_EQ(out.substr(0, head.size()), head);
  const size_t firstEnd = out.find('\n');
  // Position of the first line end: the part of head before the message, then the message cut to
  // MKV_NB_ERROR_SIZE - 1 characters, then the blank that closes an error line.
  EXPECT_EQ(firstEnd, head.size() - std::string(" Champ Selectframe = '").size() +
                          (MKV_NB_ERROR_SIZE - 1) + 1);
  EXPECT_NE(out.find("!  ERROR  [Record with exhaustion of bck nodes during forward pass] ->  \n"),
            std::string::npos);
}

// What a reader of the stream sees: the bytes that have left the writer's
// buffer, read through the descriptor without flushing.
std::string Delivered(FILE* out) {
  std::string text;
  char buf[4096];
  off_t at = 0;
  // pread takes its own offset and leaves the descriptor's position alone, so later writes still
  // land at the end. The loop stops at the end of the file or on an error.
  for (ssize_t n; (n = pread(fileno(out), buf, sizeof buf, at)) > 0; at += n) text.append(buf, n);
  return text;
}

// speechfusion reads the stream live: every line reaches the reader as soon
// as it is written, not at the next flush of a later line.
TEST(MkvNbBdrFlush, EveryLineLeavesTheBufferAtOnce) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, since the lambdas capture nothing; kPrefix is a
    // namespace-scope array.
    void (*write)(RunFixture& r);
  };
  const Case cases[] = {
      {"!EXP line",
       [](RunFixture& r) {
         r.run->options.solutions = 2;
         MkvNbInitBdrLine(r.run, kPrefix);
       }},
      {"alignment block",
       [](RunFixture& r) {
         r.run->options.alignement = 1;
         Rows rows;
         MkvNbPrintAlign(r.run, 6, rows.trans.data(), rows.frames.data(), rows.local.data(),
                         rows.cumul.data());
       }},
      {"solution line replaced by the next",
       [](RunFixture& r) {
         r.run->options.solutions = 2;
         MkvNbInitBdrLine(r.run, kPrefix);
         r.SetSol(0, 0, 0, {1});
         MkvNbRecoSolFind(r.run, &r.run->sol, 0);
         r.SetSol(1, -1, 0, {3});
         // The second solution pushes the first line out. Its own line stays in bdrLine, so
         // neither of the two texts compared below contains it.
         MkvNbRecoSolFind(r.run, &r.run->sol, 0);
       }},
      {"last line",
       [](RunFixture& r) {
         MkvNbInitBdrLine(r.run, kPrefix);
         MkvNbEndBdrLine(r.run, nullptr, 0);
       }},
      {"error line",
       [](RunFixture& r) {
         // Takes the copy sent to standard error, and ends with the lambda, before the stream is
         // checked.
         StderrCapture capture;
         MkvNbAddError(r.run, 7, "Bnodes=%d", 3);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture r;
    c.write(r);
    // Read before Output() touches the stream, so that nothing can push out a line still waiting
    // in the writer's buffer.
    const std::string delivered = Delivered(r.run->out);
    // Needed besides the comparison, which two empty texts would also pass.
    EXPECT_FALSE(delivered.empty());
    EXPECT_EQ(delivered, r.Output());
  }
}

TEST(MkvNbBdrComment, RelaysCommentLinesOfTheList) {
  // A writable array, because mkdtemp replaces the X characters in place.
  char dir[] = "/tmp/quendra_bdr_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/list.bdl";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the list is opened.
  std::ofstream(path) << "! Head3\n\n!EXP: File=x.prl ;\n! Acquisition_arretee\n";
  RunFixture r;
  Bdl* bdl = BdlNewFromPath(path.c_str(), "File+", 10000);
  ASSERT_NE(bdl, nullptr);
  // The callback finds its run through this user pointer, so both are set before the first
  // BdlNext.
  BdlSetPtUser(bdl, r.run);
  BdlSetCommentCB(bdl, MkvNbBdlComment);
  int32_t status = 0;
  char msg[BDL_MSG_MAX];
  // The body is empty because the relaying happens inside BdlNext, through the callback.
  while (BdlNext(bdl, &status, msg) != 0) {
  }
  BdlFree(bdl);
  // The file goes first, as rmdir removes only empty directories.
  std::remove(path.c_str());
  rmdir(dir);
  // The empty line and the "!EXP:" line are relayed unchanged too.
  EXPECT_EQ(r.Output(), "! Head3\n\n!EXP: File=x.prl ;\n! Acquisition_arretee\n");
}

// Lines of a text.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline drops the line ends and adds no empty entry after the last one, so the number of
  // entries is the number of lines written.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The N-best search over a real lattice calls the new-solution callback for
// each solution: alignment block first, then the solution line; the last
// line carries Last=1, and the best solution is the brute-force best path.
TEST(MkvNbBdrNbest, SolutionsOfARealSearchComeInOrderWithTheirAlignment) {
  const vitres::Costs costs = {{10, 5, 20}, {10, 30, 4}};
  vitres::Decoder d(vittest::BuildModel(3, vitres::SmallNet(), 3, 3, 6), vitres::kWideFactor, 1000);
  d.Start();
  d.Feed(costs);
  vittest::BruteForce bf(d.model(), costs, d.startBeam(), {});
  // A single best sentence means no tie, so the first solution of the search is fully determined.
  ASSERT_EQ(bf.best().words.size(), 1u);
  const uint32_t bestWord = bf.best().words.begin()->at(0);

  MkvNbReco* run = MkvNbRecoAlloc();
  MkvNbRecoInitOptions(&run->options);
  run->options.solutions = 2;
  run->options.alignement = 1;
  // Model and decoder handle are borrowed from d, which outlives the run.
  run->mkv = d.model();
  run->vit = d.h();
  run->out = std::tmpfile();
  // No solution yet (-1), room for MKV_NB_MAX_WORDS words, none stored, and the run's own buffer
  // to hold them.
  run->sol = {-1, MKV_NB_MAX_WORDS, 0, run->solWords, 0, 0, 0};
  // Null syntax callbacks leave the word sequences unrestricted. MkvNbRecoSolFind is called for
  // each solution with the run passed to BckSyntCalcul as user pointer.
  run->bckSynt = BckSyntInit(nullptr, nullptr, MkvNbRecoSolFind, 50000);
  ASSERT_NE(run->bckSynt, nullptr);
  // One word per empty transition, indexed by transition number.
  std::vector<uint32_t> trWords;
  for (uint32_t t = 0; t < d.model()->nbEmptyTrans; ++t)
    trWords.push_back(d.model()->trans[t].label);

  VitBckResult* b = VitHlstGetBckResult(d.h());
  ASSERT_NE(b->endNode, 0);
  MkvNbInitBdrLine(run, "P");
  const BckAResult res = BckSyntCalcul(run->bckSynt, run, b, d.model()->nbEmptyTrans,
                                       trWords.data(), 2, nullptr, 0, &run->sol);
  MkvNbEndBdrLine(run, b, res.depth);
  EXPECT_EQ(res.nbSolutions, 2u);

  std::string text;
  std::rewind(run->out);
  // An int, so that EOF stays distinct from each possible byte.
  for (int ch; (ch = std::fgetc(run->out)) != EOF;) text.push_back(static_cast<char>(ch));
  const std::vector<std::string> lines = Lines(text);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "!EXP:  P");
  size_t i = 1;
  std::vector<std::string> decs;
  for (int sol = 1; sol <= 2; ++sol) {
    SCOPED_TRACE(sol);
    ASSERT_LT(i, lines.size());
    int rows = -1;
    ASSERT_EQ(std::sscanf(lines[i].c_str(), " AlSize=%d ;", &rows), 1) << lines[i];
    ASSERT_GT(rows, 0);
    for (int k = 1; k <= rows; ++k) {
      ASSERT_LT(i + k, lines.size());
      EXPECT_EQ(lines[i + k].rfind(" Frame=", 0), 0u) << lines[i + k];
    }
    i += static_cast<size_t>(rows) + 1;
    ASSERT_LT(i, lines.size());
    const std::string head = " Sol=" + std::to_string(sol) + "  ; Dec=\"";
    ASSERT_EQ(lines[i].rfind(head, 0), 0u) << lines[i];
    decs.push_back(lines[i].substr(head.size(), lines[i].find('"', head.size()) - head.size()));
    // Last=1 has to be on the second solution line and missing from the first.
    EXPECT_EQ(lines[i].find("Last=1") != std::string::npos, sol == 2) << lines[i];
    ++i;
  }
  // Nothing may follow the last solution line.
  EXPECT_EQ(i, lines.size());
  EXPECT_EQ(decs[0], "w" + std::to_string(bestWord));
  EXPECT_NE(decs[0], decs[1]);

  std::fclose(run->out);
  BckSyntFree(run->bckSynt);
  MkvNbFree(run);
}

}  // namespace
