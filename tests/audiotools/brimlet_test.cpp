// brimlet as a user runs it: real files and pipes on its standard streams.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/run_process.h"

namespace {

using testsupport::RunOptions;
using testsupport::RunProgram;
using testsupport::TempDir;

const std::string kBrimlet = std::string(SPEECH_BIN_DIR) + "/brimlet";

std::string Fatal(const std::string& msg, int err, const std::string& text) {
  return "\n### Erreur: ###\n" + msg + "\n(errno=" + std::to_string(err) + ") " + text +
         "\n###############\n";
}

TEST(Brimlet, ArgumentErrors) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {"no argument", {}, "Usage: " + kBrimlet + " [-v] <bufsize>"},
      {"-v alone", {"-v"}, "Usage: " + kBrimlet + " [-v] <bufsize>"},
      {"two sizes", {"10", "20"}, "Usage: " + kBrimlet + " [-v] <bufsize>"},
      {"-v not first", {"10", "-v"}, "Usage: " + kBrimlet + " [-v] <bufsize>"},
      {"not a number", {"k"}, "Illegal integer: k"},
      {"empty", {""}, "Illegal integer: "},
      {"zero", {"0"}, "Bufsize out of range: 0"},
      {"negative", {" -3"}, "Bufsize out of range: -3"},
      {"beyond 32 bits", {"4294967297"}, "Bufsize out of range: 4294967297"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv{kBrimlet};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = RunProgram(argv, RunOptions{}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The error number is whatever the C library left: compare around it.
    ASSERT_EQ(r.err.rfind("\n### Erreur: ###\n" + c.message + "\n(errno=", 0), 0u) << r.err;
    EXPECT_TRUE(r.err.ends_with("###############\n")) << r.err;
  }
}

TEST(Brimlet, SizeWithTrailingTextIsTakenAsItsNumber) {
  TempDir dir;
  testsupport::WriteFile(dir.File("in"), "hello world");
  RunOptions opt;
  opt.stdin_path = dir.File("in");
  auto r = RunProgram({kBrimlet, "10k"}, opt, dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "hello world");
  EXPECT_EQ(r.err, "");
}

TEST(Brimlet, VerboseTracesWithRegularFiles) {
  struct Case {
    const char* name;
    std::string input;
    const char* size;
    std::string trace;
  } cases[] = {
      {"empty input", "", "8", "p1=0 p2=0 full=0 eof=0\n### EOF MET\np1=0 p2=0 full=0 eof=1\n"},
      {"ring fills then drains", "0123456789", "8",
       "p1=0 p2=0 full=0 eof=0\n"  // read 8: ring full
       "p1=0 p2=0 full=1 eof=0\n"  // only output chosen
       "write(8) = 8\n"
       "p1=0 p2=0 full=0 eof=0\n"  // read the last 2
       "p1=0 p2=2 full=0 eof=0\n"  // read meets the end, then write 2
       "### EOF MET\n"
       "write(2) = 2\n"
       "p1=2 p2=2 full=0 eof=1\n"},
      {"one-byte ring", "ab", "1",
       "p1=0 p2=0 full=0 eof=0\n"
       "p1=0 p2=0 full=1 eof=0\n"
       "write(1) = 1\n"
       "p1=0 p2=0 full=0 eof=0\n"
       "p1=0 p2=0 full=1 eof=0\n"
       "write(1) = 1\n"
       "p1=0 p2=0 full=0 eof=0\n"
       "### EOF MET\n"
       "p1=0 p2=0 full=0 eof=1\n"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::WriteFile(dir.File("in"), c.input);
    RunOptions opt;
    opt.stdin_path = dir.File("in");
    auto r = RunProgram({kBrimlet, "-v", c.size}, opt, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.input);
    EXPECT_EQ(r.err, c.trace);
  }
}

TEST(Brimlet, WritesAreCappedAt4000Bytes) {
  TempDir dir;
  testsupport::WriteFile(dir.File("in"), std::string(10000, 'x'));
  RunOptions opt;
  opt.stdin_path = dir.File("in");
  auto r = RunProgram({kBrimlet, "-v", "65536"}, opt, dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string(10000, 'x'));
  EXPECT_EQ(r.err,
            "p1=0 p2=0 full=0 eof=0\n"
            "p1=0 p2=10000 full=0 eof=0\n"
            "### EOF MET\n"
            "write(4000) = 4000\n"
            "p1=4000 p2=10000 full=0 eof=1\n"
            "write(4000) = 4000\n"
            "p1=8000 p2=10000 full=0 eof=1\n"
            "write(2000) = 2000\n"
            "p1=10000 p2=10000 full=0 eof=1\n");
}

// Feeds data through brimlet on two real pipes: the writer pushes as fast as
// it can, the reader pauses now and then so that the ring fills and drains.
std::string CopyThroughPipes(const std::string& data, int ring) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
    const std::string size = std::to_string(ring);
    execl(kBrimlet.c_str(), kBrimlet.c_str(), size.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  std::thread writer([&] {
    size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = write(in[1], data.data() + done, data.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(in[1]);
  });
  std::string got;
  char buf[997];
  size_t since_pause = 0;
  for (;;) {
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
    since_pause += static_cast<size_t>(n);
    if (since_pause > 128 * 1024) {
      since_pause = 0;
      usleep(2000);
    }
  }
  writer.join();
  close(out[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) return "bad exit";
  return got;
}

TEST(Brimlet, CopiesAMegabyteUnchangedThroughRingsOfEverySize) {
  std::mt19937 gen(42);
  std::string data(1 << 20, '\0');
  for (auto& ch : data) ch = static_cast<char>(gen());
  for (int ring : {1, 3, 4000, 8192, 65536}) {
    SCOPED_TRACE(ring);
    // A one-byte ring moves a byte per turn: a smaller stream keeps it quick.
    const std::string& input = ring < 16 ? data.substr(0, 64 * 1024) : data;
    const std::string got = CopyThroughPipes(input, ring);
    ASSERT_EQ(got.size(), input.size());
    EXPECT_TRUE(got == input);
  }
}

TEST(Brimlet, AllocationBeyondTheMemoryLimitIsFatal) {
  TempDir dir;
  RunOptions opt;
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer reserves its shadow memory up front, so it cannot run under
  // ulimit -v: cap its allocator instead.
  opt.env = {{"ASAN_OPTIONS", "allocator_may_return_null=1:max_allocation_size_mb=200"}};
#else
  opt.shell_prefix = "ulimit -v 200000;";  // about 200 MB of address space
#endif
  auto r = RunProgram({kBrimlet, "1500000000"}, opt, dir);
  EXPECT_EQ(r.status, 1);
  const std::string expected =
      Fatal("smalloc: out of memory (1500000000)", 12, "Cannot allocate memory");
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_TRUE(r.err.ends_with(expected)) << r.err;  // after the sanitizer's own warning
#else
  EXPECT_EQ(r.err, expected);
#endif
}

TEST(Brimlet, ReaderGoneEndsInsteadOfSpinning) {
  // With SIGPIPE ignored, a closed reader makes every write fail with EPIPE:
  // the copy must stop with the fatal block rather than retry for ever.
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  TempDir dir;
  const std::string errpath = dir.File("err");
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_IGN);
    dup2(in[0], 0);
    dup2(out[1], 1);
    const int e = open(errpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(e, 2);
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
    execl(kBrimlet.c_str(), kBrimlet.c_str(), "100", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(out[0]);  // the reader goes away before anything is written
  ASSERT_EQ(write(in[1], "data", 4), 4);
  int st = 0;
  for (int i = 0; i < 500 && waitpid(pid, &st, WNOHANG) == 0; ++i) usleep(10000);
  if (waitpid(pid, &st, WNOHANG) == 0 && kill(pid, 0) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &st, 0);
    FAIL() << "brimlet kept running with no reader";
  }
  close(in[1]);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 1);
  const std::string err = testsupport::ReadFile(errpath);
  EXPECT_NE(err.find("(errno=32) Broken pipe\n"), std::string::npos) << err;
}

}  // namespace
