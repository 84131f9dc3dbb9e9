// quendra as a user runs it: exit statuses and the streams of the command line.
#include <gtest/gtest.h>

#include <string>

#include "support/run_process.h"

namespace {

const std::string kQuendra = std::string(SPEECH_BIN_DIR) + "/quendra";

TEST(QuendraCommandLine, HelpAndErrorsEndWithStatusZero) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err_has;
  } cases[] = {
      {"help", {"?"}, "Les options possibles de la commande sont:"},
      {"help with dash", {"-?"}, "Les options possibles de la commande sont:"},
      {"missing model", {}, "Argument obligatoire absent"},
      {"unknown option", {"m.gkz", "-Zorglub"}, "Erreur decodage buffer"},
  };
  testsupport::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv{kQuendra};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = testsupport::RunProgram(argv, {}, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
  }
}

TEST(QuendraCommandLine, HelpPrintsTheManualAfterTheListing) {
  testsupport::TempDir dir;
  auto r = testsupport::RunProgram({kQuendra, "?"}, {}, dir);
  const auto listing = r.err.find("Les options possibles");
  const auto manual = r.err.find("\n\n", listing);
  ASSERT_NE(listing, std::string::npos);
  ASSERT_NE(manual, std::string::npos);
  EXPECT_TRUE(r.err.ends_with("\n\n")) << r.err.substr(r.err.size() - 40);
  EXPECT_EQ(r.out, "");
}

TEST(QuendraCommandLine, MissingModelEndsWithStatus255) {
  testsupport::TempDir dir;
  auto r = testsupport::RunProgram({kQuendra, dir.File("model.gkz"), "-Heuristique=40"}, {}, dir);
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.err.find("Error when reading '" + dir.File("model.gkz") + "' \n"), std::string::npos)
      << r.err;
}

}  // namespace
