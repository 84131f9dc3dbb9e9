// Tests of the vocabulary and class set-up: coding rules read through the
// text reader (with #include), their errors, the reference list, class
// selection by pattern, the transition-word table (including a label word
// with no unit) and the syntax network's vocabulary through the adapters.
#include "quendra/mkv_nb_voc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "dec/vit_etsynt.h"
#include "nbest/fsn3_sub.h"
#include "quendra/quendra_run_fixture.h"
#include "support/stderr_capture.h"
#include "toolkit/cmd.h"
#include "toolkit/smb.h"

namespace {

using quendratest::RunFixture;
using testsupport::StderrCapture;

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/quendra_voc_XXXXXX";
    if (mkdtemp(pattern) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    for (const std::string& f : files_) std::remove(f.c_str());
    rmdir(path_.c_str());
  }
  std::string Write(const std::string& name, const std::string& text) {
    const std::string full = path_ + "/" + name;
    std::ofstream(full, std::ios::binary) << text;
    files_.push_back(full);
    return full;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::vector<std::string> files_;
};

// Reads coding rules from `text` (in a file next to the model) and returns
// the read's code; stderr is kept.
struct RulesRun {
  RunFixture r;
  TempDir dir;
  std::string err;
  std::string value;
  unsigned Read(const std::string& text, const std::string& include = "") {
    if (!include.empty()) dir.Write("more.cod", include);
    dir.Write("rules.cod", text);
    std::snprintf(r.run->modelName, sizeof r.run->modelName, "%s/chess.gkz", dir.path().c_str());
    value = "rules";
    r.run->options.codage = value.c_str();
    StderrCapture capture;
    const unsigned rc = MkvNbRecoLectureCodage(r.run);
    err = capture.Text();
    return rc;
  }
};

TEST(MkvNbVocCodage, RulesMapWordsOneStepInFileOrder) {
  struct Case {
    const char* name;
    const char* text;
    const char* include;
    std::vector<uint32_t> coded;  // MkvNbCodeWord of words 0..5 (5 shares word 0's empty name)
  };
  const Case cases[] = {
      {"empty file", "", "", {0, 1, 2, 3, 4, 0}},
      {"comments only", "! nothing here\n", "", {0, 1, 2, 3, 4, 0}},
      {"lone semicolon", ";\n", "", {0, 1, 2, 3, 4, 0}},
      {"A = A", "roquer = roquer ;\n", "", {0, 1, 2, 3, 4, 0}},
      {"simple rule", "roquer = pose ;", "", {0, 3, 2, 3, 4, 0}},
      {"string names", "\"grand roque\" = roquer ;", "", {0, 1, 1, 3, 4, 0}},
      {"second rule wins", "roquer = pose ; roquer = sil ;", "", {0, 4, 2, 3, 4, 0}},
      {"one step only", "roquer = pose ; pose = sil ;", "", {0, 3, 2, 4, 4, 0}},
      {"to word 0", "sil = \"\" ;", "", {0, 1, 2, 3, 0, 0}},
      {"include",
       "#include \"more.cod\"\nroquer = pose ;\n",
       "sil = roquer ;\n",
       {0, 3, 2, 3, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RulesRun rr;
    ASSERT_EQ(rr.Read(c.text, c.include), 0u) << rr.err;
    EXPECT_EQ(rr.err, "");
    EXPECT_EQ(std::string(rr.r.run->codName), rr.dir.path() + "/rules.cod");
    ASSERT_NE(rr.r.run->codList, nullptr);
    EXPECT_STREQ(SMB_ListGetName(rr.r.run->codList), "List vocabulaire");
    std::vector<uint32_t> coded;
    for (uint32_t w = 0; w < 6; ++w) coded.push_back(MkvNbCodeWord(rr.r.run, w));
    EXPECT_EQ(coded, c.coded);
  }
}

TEST(MkvNbVocCodage, UnknownWordIsReportedAndTheRuleIgnored) {
  RulesRun rr;
  ASSERT_EQ(rr.Read("roquer = dame ; tour = pose ; sil = roquer ;"), 0u);
  EXPECT_EQ(rr.err,
            " ! ERROR Correspondance : Mot 'dame' inexistant\n"
            " ! ERROR Correspondance : Mot 'tour' inexistant\n");
  EXPECT_EQ(MkvNbCodeWord(rr.r.run, 1), 1u);
  EXPECT_EQ(MkvNbCodeWord(rr.r.run, 4), 1u);
}

TEST(MkvNbVocCodage, IllFormedFilesAbort) {
  struct Case {
    const char* name;
    const char* text;
    unsigned code;       // 0: any non-zero code
    const char* needle;  // in the error text
    const char* before;  // standard error before the abort
  };
  const Case cases[] = {
      {"word after the end", ";\nroquer\n", MKV_NB_ERR_CODAGE,
       "\nCorrespondance sur les mots du vocabulaire - Erreur decodage File "
       "/reco/halbrun/reco/src/dec/quendra\n\tDonnees non conformes, fin de fichier attendue.\n",
       ""},
      {"missing equals", "roquer pose ;", 0, "Correspondance sur les mots du vocabulaire", ""},
      {"missing semicolon", "roquer = pose", 0, "Erreur decodage", ""},
      {"separator as B", "roquer = = ;", 0, "Erreur decodage", ""},
      // A is looked up as soon as it is read: its message comes before the abort.
      {"unknown A, missing equals", "dame pose ;", 0, "Erreur decodage",
       " ! ERROR Correspondance : Mot 'dame' inexistant\n"},
      {"unknown A, separator as B", "dame = = ;", 0, "Erreur decodage",
       " ! ERROR Correspondance : Mot 'dame' inexistant\n"},
      {"unknown A and B, missing semicolon", "dame = tour", 0, "Erreur decodage",
       " ! ERROR Correspondance : Mot 'dame' inexistant\n"
       " ! ERROR Correspondance : Mot 'tour' inexistant\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RulesRun rr;
    const unsigned rc = rr.Read(c.text);
    EXPECT_NE(rc, 0u);
    if (c.code != 0) {
      EXPECT_EQ(rc, c.code);
    }
    const std::string before = c.before;
    EXPECT_EQ(rr.err.substr(0, before.size()), before) << rr.err;
    EXPECT_EQ(rr.err.find("ABORT (TXT) : "), before.size()) << rr.err;
    EXPECT_NE(rr.err.find(c.needle), std::string::npos) << rr.err;
  }
}

TEST(MkvNbVocCodage, MissingFileAborts) {
  RulesRun rr;
  rr.r.run->options.codage = "absent";
  std::snprintf(rr.r.run->modelName, sizeof rr.r.run->modelName, "%s/chess.gkz",
                rr.dir.path().c_str());
  StderrCapture capture;
  EXPECT_NE(MkvNbRecoLectureCodage(rr.r.run), 0u);
  const std::string err = capture.Text();
  EXPECT_EQ(err.rfind("ABORT (TXT) : ", 0), 0u) << err;
  EXPECT_NE(err.find("absent.cod"), std::string::npos) << err;
}

TEST(MkvNbVocRefList, HoldsTheWordsOneToNMinusOne) {
  RunFixture r;
  MkvNbRecoInitListeRef(r.run);
  ASSERT_NE(r.run->refList, nullptr);
  EXPECT_STREQ(SMB_ListGetName(r.run->refList), "nom");
  EXPECT_EQ(SMB_ListGetNbUnit(r.run->refList), 5);
  EXPECT_EQ(SMB_UnitFind(r.run->refList, "roquer")->rank, 1);
  EXPECT_EQ(SMB_UnitFind(r.run->refList, "grand roque")->rank, 2);
  EXPECT_EQ(SMB_UnitFind(r.run->refList, "sil")->rank, 4);
  EXPECT_EQ(SMB_UnitFind(r.run->refList, "")->rank, 5);
  SMB_ListDelete(&r.run->refList);
}

// A ClassesSyntaxiques entry holding the given patterns.
class ClassEntry {
 public:
  explicit ClassEntry(std::vector<std::string> patterns) : texts_(std::move(patterns)) {
    values_.resize(texts_.size());
    for (size_t i = 0; i < texts_.size(); ++i) {
      values_[i].text = texts_[i].data();
      values_[i].next = i + 1 < texts_.size() ? &values_[i + 1] : nullptr;
    }
    entry_.present = 1;
    entry_.values = values_.empty() ? nullptr : values_.data();
    entry_.cursor = entry_.values;
  }
  const CmdEntry* get() const { return &entry_; }

 private:
  std::vector<std::string> texts_;
  std::vector<CmdValue> values_;
  CmdEntry entry_{};
};

TEST(MkvNbVocClasses, PatternsSelectClassesInClassOrder) {
  struct Case {
    const char* name;
    bool given;
    std::vector<std::string> patterns;
    std::vector<uint32_t> entries;
  };
  // Classes: NOM_A (entry 1), NOMB (2), VERBE (3), ADJ (0).
  const Case cases[] = {
      {"absent: every class", false, {}, {1, 2, 3, 0}},
      {"prefix and name", true, {"VERBE", "NOM*"}, {1, 2, 3}},
      {"one character", true, {"NOM?"}, {2}},
      {"percent", true, {"NOM%A"}, {1}},
      {"several patterns match once", true, {"*", "ADJ", "A*"}, {1, 2, 3, 0}},
      {"case matters", true, {"verbe"}, {}},
      {"nothing matches", true, {"XYZ"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture r;
    ClassEntry entry(c.patterns);
    ASSERT_EQ(MkvNbRecoInitClasseSynt(r.run, c.given ? entry.get() : nullptr), 0);
    std::vector<uint32_t> got(r.run->etInit, r.run->etInit + r.run->nbEtInit);
    EXPECT_EQ(got, c.entries);
    EXPECT_EQ(r.run->etSynt, nullptr);  // no forward nodes in a default run
  }
}

TEST(MkvNbVocClasses, BackTrackingIsPrecompiledOnlyWithForwardNodesAndPreValBck) {
  struct Case {
    int32_t aller;
    int32_t preValBck;
    bool built;
  };
  const Case cases[] = {{0, 1, false}, {1000, 0, false}, {1000, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.aller << "/" << c.preValBck);
    RunFixture r;
    r.run->options.aller = c.aller;
    r.run->options.preValBck = c.preValBck;
    ASSERT_EQ(MkvNbRecoInitClasseSynt(r.run, nullptr), 0);
    EXPECT_EQ(r.run->etSynt != nullptr, c.built);
  }
}

TEST(MkvNbVocWords, TransitionWordsFollowTheCodingRules) {
  // Empty transitions carry roquer, "grand roque", sil, no word, word 5.
  {
    RunFixture r;
    ASSERT_EQ(MkvNbRecoInitClasseSynt(r.run, nullptr), 0);
    EXPECT_EQ(std::vector<uint32_t>(r.run->trWords, r.run->trWords + 5),
              (std::vector<uint32_t>{1, 2, 4, 0, 5}));
  }
  {
    RulesRun rr;
    ASSERT_EQ(rr.Read("roquer = pose ; sil = \"\" ;"), 0u);
    ASSERT_EQ(MkvNbRecoInitClasseSynt(rr.r.run, nullptr), 0);
    // Word 5 has an empty name, like word 0: it takes word 0's unit.
    EXPECT_EQ(std::vector<uint32_t>(rr.r.run->trWords, rr.r.run->trWords + 5),
              (std::vector<uint32_t>{3, 2, 0, 0, 0}));
  }
}

TEST(MkvNbVocWords, LabelWithoutUnitKeepsItsLabel) {
  // With a named word 0, the unnamed word 5 has no unit in the rules list.
  RulesRun rr;
  rr.r.run->mkv->words[0] = "<nul>";
  ASSERT_EQ(rr.Read("roquer = pose ;"), 0u);
  EXPECT_EQ(SMB_UnitFind(rr.r.run->codList, ""), nullptr);
  ASSERT_EQ(MkvNbRecoInitClasseSynt(rr.r.run, nullptr), 0);
  EXPECT_EQ(std::vector<uint32_t>(rr.r.run->trWords, rr.r.run->trWords + 5),
            (std::vector<uint32_t>{3, 2, 4, 0, 5}));
  EXPECT_EQ(MkvNbCodeWord(rr.r.run, 5), 5u);
  EXPECT_EQ(MkvNbCodeWord(rr.r.run, 99), 99u);  // not a model word at all
}

// A network of the sentences "pose roquer" and "roquer", sil transparent.
struct NetRun {
  RulesRun rr;
  std::string err;
  explicit NetRun(const char* rules = nullptr) {
    if (rules != nullptr) {
      EXPECT_EQ(rr.Read(rules), 0u);
    }
    const std::string seq =
        rr.dir.Write("net.seq", "#corresp sil \"\"\npose roquer\nroquer\n\"grand roque\" pose\n");
    rr.r.run->net = fsn_alloc(nullptr);
    StderrCapture capture;
    EXPECT_EQ(fsn_load(rr.r.run->net, seq.c_str(), nullptr), 0);
    err = capture.Text();
  }
  ~NetRun() { fsn_free(rr.r.run->net); }
  MkvNbReco* run() { return rr.r.run; }
};

TEST(MkvNbVocNetwork, AdaptersStepThroughTheMappedNetwork) {
  NetRun n;
  char error[MKV_NB_ERROR_TEXT_SIZE];
  {
    StderrCapture capture;
    ASSERT_EQ(MkvNbRecoInitClasseSynt(n.run(), nullptr, error), 0) << error;
    // Word 5 (no name) is given no name: nothing warns about it.
    EXPECT_EQ(capture.Text(), "(mapping vocabulary)\n(mapped)\n");
  }
  void* root = MkvNbSyntAddWord(n.run(), nullptr, 0);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(MkvNbIsPhraseComplet(n.run(), root), 0);
  // Backward: roquer, then pose.
  void* afterRoquer = MkvNbSyntAddWord(n.run(), root, 1);
  ASSERT_NE(afterRoquer, nullptr);
  EXPECT_EQ(MkvNbIsPhraseComplet(n.run(), afterRoquer), 1);
  EXPECT_EQ(MkvNbSyntAddWord(n.run(), afterRoquer, 4), afterRoquer);  // sil is transparent
  void* afterPose = MkvNbSyntAddWord(n.run(), afterRoquer, 3);
  ASSERT_NE(afterPose, nullptr);
  EXPECT_EQ(MkvNbIsPhraseComplet(n.run(), afterPose), 1);
  EXPECT_EQ(MkvNbSyntAddWord(n.run(), afterPose, 3), nullptr);
  EXPECT_EQ(MkvNbSyntAddWord(n.run(), root, 6), nullptr);  // beyond the model's words
}

// The same steps through the adapters typed with the run record and the
// network's nodes.
TEST(MkvNbVocNetwork, TypedAdaptersStepThroughTheMappedNetwork) {
  NetRun n;
  {
    StderrCapture capture;
    ASSERT_EQ(MkvNbRecoInitClasseSynt(n.run(), nullptr), 0);
  }
  FsnNode* root = MkvNbSyntAddWord(n.run(), nullptr, 0);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(MkvNbIsPhraseComplet(n.run(), root), 0);
  FsnNode* afterRoquer = MkvNbSyntAddWord(n.run(), root, 1);
  ASSERT_NE(afterRoquer, nullptr);
  EXPECT_EQ(MkvNbIsPhraseComplet(n.run(), afterRoquer), 1);
  EXPECT_EQ(MkvNbSyntAddWord(n.run(), afterRoquer, 3),
            MkvNbSyntAddWord(static_cast<void*>(n.run()), afterRoquer, 3u));
}

TEST(MkvNbVocNetwork, WordsCodedToWordZeroGetNoName) {
  // pose is sent to word 0: it is not handed to the network, which then
  // warns that its unit is useless.
  NetRun n("pose = \"\" ;");
  StderrCapture capture;
  ASSERT_EQ(MkvNbRecoInitClasseSynt(n.run(), nullptr), 0);
  const std::string err = capture.Text();
  EXPECT_NE(err.find("Constraint word 'pose' not found in model"), std::string::npos) << err;
  EXPECT_EQ(err.find("Model word 'pose'"), std::string::npos) << err;
}

TEST(MkvNbVocNetwork, MappingFailureGivesTheFatalText) {
  NetRun n;
  char error[MKV_NB_ERROR_TEXT_SIZE];
  StderrCapture capture;
  ASSERT_EQ(MkvNbRecoInitClasseSynt(n.run(), nullptr, error), 0);
  EXPECT_EQ(MkvNbRecoInitClasseSynt(n.run(), nullptr, error), -1);
  EXPECT_STREQ(error, "Mapping vocabulary to fsn: fsn_prepvoc called twice !!!");
}

// Called without an error buffer, as main calls it, a mapping failure ends
// the run with the framed fatal block and status 1.
TEST(MkvNbVocNetworkDeathTest, MappingFailureWithoutBufferIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  NetRun n;
  {
    StderrCapture capture;
    ASSERT_EQ(MkvNbRecoInitClasseSynt(n.run(), nullptr), 0);
  }
  EXPECT_EXIT(MkvNbRecoInitClasseSynt(n.run(), nullptr), testing::ExitedWithCode(1),
              "\n### Erreur: ###\nMapping vocabulary to fsn: fsn_prepvoc called twice "
              "!!!###############\n");
}

}  // namespace
