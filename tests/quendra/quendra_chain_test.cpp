// The whole chain of the example, as the README runs it: spoken chess
// commands (a BDL list with inline frames and the "! HeadN" comment lines)
// through quendra into speechfusion under a private Xvfb, which sends its
// messages to a loopback peer; and the F10 form through brimlet.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bridge/bridge_support.h"
#include "quendra_program.h"

extern char** environ;

namespace {

using namespace quendratest;

const std::string kBin = SPEECH_BIN_DIR;

// Runs a shell command line in `cwd` with extra environment entries; its
// standard output goes to `out`. Returns the exit status (-1 on a signal).
int Shell(const std::string& line, const std::string& cwd, const std::vector<std::string>& env,
          const std::string& out) {
  // The Motif and X libraries keep memory to the end of the process: the
  // sanitizer build leaves it to the project's leak suppressions.
  const std::string lsan =
      "LSAN_OPTIONS=suppressions=" + std::string(SPEECH_SOURCE_DIR) + "/tests/lsan.supp";
  const pid_t pid = fork();
  if (pid == 0) {
    if (std::getenv("LSAN_OPTIONS") == nullptr) putenv(const_cast<char*>(lsan.c_str()));
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    if (chdir(cwd.c_str()) != 0) _exit(126);
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  const int status = bridge_test::WaitFor(pid, std::chrono::seconds(60));
  return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Head token and command code of each spoken command of the example, in order.
struct Expected {
  const char* head;
  const char* code;
};
const Expected kExpected[] = {{"Head3", "10"}, {"Head1", "11"}, {"Head5", "6"}, {"Head2", "8"},
                              {"Head6", "7"},  {"Head4", "3"},  {"Head7", "2"}, {"Head8", "1"}};

class Chain : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { xvfb_ = new bridge_test::Xvfb(); }
  static void TearDownTestSuite() {
    delete xvfb_;
    xvfb_ = nullptr;
  }
  static bridge_test::Xvfb* xvfb_;
};
bridge_test::Xvfb* Chain::xvfb_ = nullptr;

TEST_F(Chain, SpokenCommandsReachTheFusionPeerByteForByte) {
  bridge_test::FusionPeer peer;
  bridge_test::TempDir dir;
  bridge_test::WriteFile(dir / "run/rep_config/pointage.cfg",
                         bridge_test::ConfigText(bridge_test::ConfigValues(peer.port())));
  bridge_test::WriteFile(dir / "home/bin_linux/shmsweep", "#!/bin/sh\nexit 0\n");
  chmod((dir / "home/bin_linux/shmsweep").c_str(), 0755);
  const std::string line = "'" + kBin + "/quendra' '" + kChessModel +
                           "' -InStream -Bdl -OutStream < '" + kChessDir +
                           "/commands.bdl' 2>/dev/null | tee '" + (dir / "results.bdr") + "' | '" +
                           kBin + "/speechfusion' 2>&1";
  const int status =
      Shell(line, dir / "run", {"HOME=" + (dir / "home"), "DISPLAY=" + xvfb_->display()},
            dir / "bridge.out");
  EXPECT_EQ(status, 0);
  std::string expected;
  for (const Expected& e : kExpected)
    expected += bridge_test::FusionMessage(std::string(e.head) + ",speech," + e.code + ";");
  const std::string got = peer.Finish();
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected) << "messages differ";
  EXPECT_EQ(peer.connexions(), 1);

  // The recognizer's lines are those of the library decoding, and the
  // comment lines come through in place.
  const std::string results = bridge_test::ReadFile(dir / "results.bdr");
  const auto lines = SolutionLines(results);
  const auto utts = ChessCommands();
  ASSERT_EQ(lines.size(), utts.size()) << results;
  for (size_t i = 0; i < utts.size(); ++i)
    EXPECT_EQ(Field(lines[i], "Dec"), LibraryDecode(utts[i]).words);
  EXPECT_NE(results.find(" Last=1 ;\n! Head3\nNum=2 ;"), std::string::npos) << results;
  EXPECT_NE(results.find("\n! Acquisition_arretee\n"), std::string::npos);
  const std::string shown = bridge_test::ReadFile(dir / "bridge.out");
  EXPECT_NE(shown.find("Sol=1-Dec=\"roquer\"[Head3,speech,10;]"), std::string::npos) << shown;
}

TEST_F(Chain, TheFrameStreamThroughBrimletGivesTheSameCommands) {
  bridge_test::TempDir dir;
  const std::string line = "'" + kBin + "/brimlet' 65536 < '" + kChessDir +
                           "/commands.stream' | '" + kBin + "/quendra' '" + kChessModel +
                           "' -InStream -OutStream 2>/dev/null";
  EXPECT_EQ(Shell(line, dir.path(), {}, dir / "out"), 0);
  const auto lines = SolutionLines(bridge_test::ReadFile(dir / "out"));
  const auto names = Lines(bridge_test::ReadFile(kChessDir + "/commands.txt"));
  ASSERT_EQ(lines.size(), names.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(Field(lines[i], "Dec"), names[i]);
    EXPECT_TRUE(lines[i].starts_with(" File=\"stdin\" ; Num=0" + std::to_string(i + 1) + " ;"))
        << lines[i];
  }
}

// The example script of the README, on this build.
TEST_F(Chain, TheExampleScriptShowsTheCommandsAndTheMessages) {
  bridge_test::TempDir dir;
  const std::string build = std::string(SPEECH_BIN_DIR) + "/..";
  const std::string line = "'" + std::string(SPEECH_SOURCE_DIR) + "/scripts/run-example.sh'";
  EXPECT_EQ(Shell(line, dir.path(), {"BUILD_DIR=" + build}, dir / "out"), 0);
  const std::string out = bridge_test::ReadFile(dir / "out");
  EXPECT_NE(
      out.find("-- Recognized commands:\n   \"roquer\" \"pose\" \"\303\251chec\" \"prend tour\""),
      std::string::npos)
      << out;
  for (size_t i = 0; i < std::size(kExpected); ++i) {
    const std::string m = "   message " + std::to_string(i + 1) + ": " + kExpected[i].head +
                          ",speech," + kExpected[i].code + ";\n";
    EXPECT_NE(out.find(m), std::string::npos) << m;
  }
  EXPECT_NE(out.find("Num=08 ; Flags=0x01 ; Name=\"\" ; Sol=1  ; Dec=\"tivrak\""),
            std::string::npos);
}

}  // namespace
