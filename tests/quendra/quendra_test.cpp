// quendra as a user runs it: its real binary, real pipes and files in a
// temporary directory. Exit statuses and messages, naming of the result
// file, the three input modes, the options that change the result lines,
// and the faults the program guards against. Words and scores are checked
// against the library-level decoding of the same frames.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "quendra_program.h"
#include "speechdata/gkx_data.h"
#include "support/run_process.h"

namespace {

using namespace quendratest;
using testsupport::ReadFile;
using testsupport::RunOptions;
using testsupport::RunProgram;
using testsupport::TempDir;
using testsupport::WriteFile;

// args holds only what follows the program name; the binary's path is put in front here, which is
// why the vector is taken by value. The child works in dir, so results it names without a
// directory, such as STDIN.bdr, land in the temporary directory. With the default /dev/null,
// standard input is at its end from the first read.
testsupport::RunResult RunQuendra(const TempDir& dir, std::vector<std::string> args,
                                  const std::string& stdinPath = "/dev/null") {
  args.insert(args.begin(), kQuendra);
  RunOptions o;
  o.stdin_path = stdinPath;
  o.cwd = dir.path();
  return RunProgram(args, o, dir);
}

// Runs quendra with `input` on its standard input (written to a file first).
testsupport::RunResult RunWithInput(const TempDir& dir, std::vector<std::string> args,
                                    const std::string& input) {
  // The same file name is reused by later calls on the same dir. That works because RunQuendra
  // returns the finished run's result, so the earlier reader has ended before the file is
  // rewritten.
  WriteFile(dir.File("stdin.data"), input);
  return RunQuendra(dir, std::move(args), dir.File("stdin.data"));
}

// The words, scores and frames of a solution line match a library decode.
void ExpectDecoded(const std::string& line, const Decoded& d) {
  // Numbers are compared as decimal text, so a change in how they are printed fails as surely as a
  // wrong value. The failing line is printed with each message.
  EXPECT_EQ(Field(line, "Dec"), d.words) << line;
  EXPECT_EQ(Field(line, "Score"), std::to_string(d.score)) << line;
  EXPECT_EQ(Field(line, "Gscore"), std::to_string(d.gscore)) << line;
  EXPECT_EQ(Field(line, "NbFrames"), std::to_string(d.frames)) << line;
}

// One spoken command per line, in the order of the utterances, so that line i names utterance i.
std::string CommandsText() { return ReadFile(kChessDir + "/commands.txt"); }

// ---------------------------------------------------------------- statuses

TEST(QuendraCommandLine, HelpAndErrorsEndWithStatusZero) {
  // err_has is a fragment, not the whole message; the other text on standard error is left
  // unchecked.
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
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = RunQuendra(dir, c.args);
    // The unknown-option case names a model that does not exist and still ends with 0, while a
    // missing model file gives 255 in the start-up test: the options are judged before the model
    // is opened.
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
  }
}

TEST(QuendraCommandLine, HelpPrintsTheManualAfterTheListing) {
  TempDir dir;
  auto r = RunQuendra(dir, {"?"});
  const auto listing = r.err.find("Les options possibles");
  ASSERT_NE(listing, std::string::npos);
  // The search starts at the listing, so a blank line printed before it cannot satisfy the check.
  // This one and the closing blank line enclose the manual.
  EXPECT_NE(r.err.find("\n\n", listing), std::string::npos);
  EXPECT_TRUE(r.err.ends_with("\n\n"));
  EXPECT_EQ(r.out, "");
}

TEST(QuendraStatus, StartUpFailuresEndWithTheirStatusAndMessage) {
  TempDir dir;
  // The copies hold a valid model under different names, so each outcome depends on the extension
  // and the format options alone. For instance noext.dat fails although its content would load.
  std::filesystem::copy_file(kChessModel, dir.File("chess.gkz"));
  std::filesystem::copy_file(kChessModel, dir.File("upper.GKZ"));
  std::filesystem::copy_file(kChessModel, dir.File("noext.dat"));
  const std::string gkx = std::string(SPEECH_EXAMPLES_DIR) + "/models/chess.gkx";
  std::filesystem::copy_file(gkx, dir.File("mono.gkx"));
  std::filesystem::copy_file(gkx, dir.File("mixed.GkX"));
  // Two semicolons with nothing between them make this rule ill-formed.
  WriteFile(dir.File("bad.cod"), "roquer = pose ; ; tour\n");
  WriteFile(dir.File("bad.seq"), "#corresp\n");
  // This directory is both the model's and the working one, so the bare names given to -Codage and
  // -Syntaxe, such as "bad", find bad.cod and bad.seq there once completed with their extension.
  const std::string m = dir.File("chess.gkz");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    // Fragments that must all appear, in no set order; an empty list leaves the status as the one
    // check.
    std::vector<std::string> err_has;
  } cases[] = {
      {"missing model",
       {dir.File("none.gkz")},
       255,
       {"Error when reading '" + dir.File("none.gkz") + "' \n"}},
      {"unknown extension",
       {dir.File("noext.dat")},
       255,
       {"\nErreur, format du modele inconnu.\n",
        "Error when reading '" + dir.File("noext.dat") + "' \n"}},
      {"GKZ file read as GKX",
       {m, "-GKX", "-OutStream"},
       255,
       {"Error when reading '" + m + "' \n"}},
      {"no extension gets .gkz", {dir.File("chess"), "-OutStream"}, 0, {}},
      {"upper-case extension", {dir.File("upper.GKZ"), "-OutStream"}, 0, {}},
      {"no extension with -GKX gets .gkx", {dir.File("mono"), "-GKX", "-OutStream"}, 0, {}},
      {"mixed-case .GKX extension", {dir.File("mixed.GkX"), "-OutStream"}, 0, {}},
      {"GKX file read as GKZ", {dir.File("mono.gkx"), "-GKZ", "-OutStream"}, 255, {}},
      {"GKX and GKZ read as GKZ", {m, "-GKX", "-GKZ", "-OutStream"}, 0, {}},
      {"coding rules missing", {m, "-Codage=none"}, 255, {"ABORT (TXT) : "}},
      {"coding rules ill-formed",
       {m, "-Codage=bad"},
       255,
       {"ABORT (TXT) : ", "Donnees non conformes"}},
      {"syntax network missing",
       {m, "-Syntaxe=none"},
       1,
       {"\n### Erreur: ###\nLoading seqfile: ", "###############\n"}},
      {"syntax network ill-formed",
       {m, "-Syntaxe=bad"},
       1,
       {"Loading seqfile: Syntax error in line 1"}},
      {"result file not creatable",
       {m, kChessDir + "/commands.f10", dir.File("no/such/dir/out.bdr")},
       255,
       {"Erreur a la creation de '" + dir.File("no/such/dir/out.bdr") + "'\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = RunQuendra(dir, c.args);
    // The cases that expect 0 name no data file, so their status speaks for the start-up alone:
    // name completion, choice of format and loading. A coding-rule failure gives 255 and a
    // syntax-network failure 1, so the two must not be merged.
    EXPECT_EQ(r.status, c.status) << r.err;
    for (const std::string& s : c.err_has) EXPECT_NE(r.err.find(s), std::string::npos) << r.err;
  }
}

// A decoder or a lattice too large for the memory ends the run with status 0
// and its message, before any input is read.
TEST(QuendraStatus, ADecoderThatCannotBeMadeEndsWithStatusZero) {
  // The two options size different structures, and each has its own message; the message tells
  // which allocation failed.
  struct Case {
    const char* name;
    std::string option;
    std::string message;
  } cases[] = {
      {"word-history tree", "-Pile=2000000000",
       "\nErreur allocation memoire pour decodage de Viterbi.\n"},
      {"forward nodes", "-Aller=2000000000",
       "\n Manque de memoire pour l'allocation de la passe aller\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh directory for each case keeps one run's files away from the next.
    TempDir dir;
    RunOptions o;
    o.cwd = dir.path();
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer reserves its shadow memory up front, so it cannot run
    // under ulimit -v: cap its allocator instead.
    o.env = {{"ASAN_OPTIONS", "allocator_may_return_null=1:max_allocation_size_mb=1000"}};
#else
    // Even at one byte per entry, 2000000000 entries would need about twice this limit, so the
    // allocation fails on a machine with plenty of memory too.
    o.shell_prefix = "ulimit -v 1000000;";  // about 1 GB of address space
#endif
    auto r = RunProgram({kQuendra, kChessModel, c.option, "-InStream", "-OutStream"}, o, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // With -OutStream the header is the first thing written to standard output, so an empty output
    // places the failure before it.
    EXPECT_EQ(r.out, "") << "no input is read, no output opened";
  }
}

// A model of ten coefficients without the extension that gives its
// conversion: the model library cannot build the default one (made for
// eight coefficients) and ends the process with status 3.
TEST(QuendraStatus, AModelWithoutUsableConversionEndsWithStatusThree) {
  TempDir dir;
  const std::string path = dir.File("ten.gkx");
  // The writer may end the process that calls it, so it runs in a child and the test program
  // survives.
  const pid_t pid = fork();
  if (pid == 0) {
    // Writing the model without its extension stops the writer itself with
    // status 3, after the model's own sections (stdio flushes them).
    GkxModel m{};
    if (gkx2_read((std::string(SPEECH_EXAMPLES_DIR) + "/models/chess.gkx").c_str(), &m) != 1)
      _exit(1);
    // With every extension field at zero, the model is written as one that has no extension, while
    // its ten coefficients stay.
    for (int32_t& x : m.ext.x) x = 0;
    const int fd = open("/dev/null", O_WRONLY);
    // The writer's own complaint would otherwise appear in the test's output as if something had
    // failed.
    dup2(fd, 2);
    // Reached only if the writer returns. _exit leaves the child at once, without running the exit
    // handlers it inherited from the test program.
    _exit(gkx2_write(path.c_str(), &m) == 1 ? 0 : 2);
  }
  int status = 0;
  // Waiting also orders the steps: the model file is complete before quendra opens it.
  waitpid(pid, &status, 0);
  // The child's exit code is left unchecked because ending with status 3 is the expected path; a
  // crash by signal is what this rules out.
  ASSERT_TRUE(WIFEXITED(status));
  auto r = RunQuendra(dir, {path, "-OutStream"});
  // 3 is the model library's own exit status passed on, distinct from the 255 quendra gives for a
  // file it cannot read.
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_FALSE(r.err.empty());
}

TEST(QuendraStatus, LoadingMessageUnlessOutStream) {
  TempDir dir;
  std::filesystem::copy_file(kChessModel, dir.File("m.gkz"));
  // The model is named without its extension and the message must show the completed name. The
  // pattern matches nothing, so the run ends with no utterance decoded.
  auto r = RunQuendra(dir, {dir.File("m"), dir.File("nothing*")});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("!  -> Loading <" + dir.File("m.gkz") + "> OK.\n"), std::string::npos)
      << r.err;
  r = RunQuendra(dir, {dir.File("m"), "-OutStream"});
  EXPECT_EQ(r.err.find("Loading"), std::string::npos) << r.err;
}

TEST(QuendraStatus, UncreatableResultFileIsReportedAtFirstInputAndAtTheEnd) {
  TempDir dir;
  auto r = RunQuendra(dir, {kChessModel, kChessDir + "/commands.f10", dir.File("no/dir/x.bdr")});
  EXPECT_EQ(r.status, 255);
  // The exact count matters: one message when the first utterance needs the file, one when the
  // closing summary does, and none for the seven other utterances of commands.f10.
  EXPECT_EQ(Count(r.err, "Erreur a la creation de '" + dir.File("no/dir/x.bdr") + "'\n"), 2u)
      << r.err;
  // The summary that a run normally repeats on standard output is withheld when the result file
  // could not be made.
  EXPECT_EQ(r.out, "");
}

TEST(QuendraStatus, TheProgressLineCoversThePreviousOne) {
  TempDir dir;
  // Words are Latin-1 bytes: \351 and \342 are single characters on the output, not UTF-8
  // sequences.
  const auto utts = ChessCommands();  // ... "s\351lectionne", then "l\342che"
  auto r = RunWithInput(dir, {kChessModel, "-InStream", dir.File("p.f10")},
                        StreamOf({utts[5], utts[6]}));
  EXPECT_EQ(r.status, 0);
  // The first word has 11 characters and the second 5, so 6 blanks must follow the second one.
  // Without them the tail of the longer word would stay on the terminal after the carriage return.
  EXPECT_NE(r.err.find("\r s\351lectionne\r l\342che      "), std::string::npos) << r.err;
}

// ---------------------------------------------------------------- naming

TEST(QuendraNaming, ResultFileIsNamedFromTheInputOrTheResultArgument) {
  // One directory serves all cases. It is also the working directory, which is where the two
  // stream cases put their result.
  TempDir dir;
  std::filesystem::create_directories(dir.File("data"));
  std::filesystem::copy_file(kChessDir + "/commands.f10", dir.File("data/cmd.f10"));
  WriteFile(dir.File("data/list.bdl"), InlineRecord("Num=1 ;", ChessCommands()[0]));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string stdinText;
    // Full path of the file expected. "res" has no directory and takes that of the data file,
    // giving data/res.bdr; r2 brings its own directory and keeps it.
    std::string result;
  } cases[] = {
      {"beside the data file", {kChessModel, dir.File("data/cmd")}, "", dir.File("data/cmd.bdr")},
      {"result argument completed from it",
       {kChessModel, dir.File("data/cmd"), "res"},
       "",
       dir.File("data/res.bdr")},
      {"result argument with its own directory",
       {kChessModel, dir.File("data/cmd"), dir.File("r2")},
       "",
       dir.File("r2.bdr")},
      {"BDL list", {kChessModel, "-Bdl", dir.File("data/list")}, "", dir.File("data/list.bdr")},
      {"stream without name",
       {kChessModel, "-InStream"},
       StreamOf({ChessCommands()[0]}),
       dir.File("STDIN.bdr")},
      {"stream named by the first file value",
       {kChessModel, "-InStream", "flux.f10"},
       StreamOf({ChessCommands()[0]}),
       dir.File("flux.bdr")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases that read files get an empty standard input, which they do not use.
    auto r = RunWithInput(dir, c.args, c.stdinText);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string text = ReadFile(c.result);
    // The header repeats the program's path exactly as it was started, followed by a line with the
    // command.
    EXPECT_TRUE(text.starts_with("! " + kQuendra + " Version 4.1 Juin 2004\n!CMD: @")) << text;
    EXPECT_FALSE(SolutionLines(text).empty()) << text;
    EXPECT_NE(text.find(" Last=1 ;"), std::string::npos);
    // Removed so that no case starts with the result of another one in place.
    std::filesystem::remove(c.result);
  }
}

TEST(QuendraNaming, WithoutInputTheResultFileHoldsHeaderAndSummary) {
  TempDir dir;
  auto r = RunQuendra(dir, {kChessModel, dir.File("none*.f10")});
  EXPECT_EQ(r.status, 0) << r.err;
  // No file matched, so the pattern itself supplies the name and the asterisk stays in it as an
  // ordinary character.
  const std::string text = ReadFile(dir.File("none*.bdr"));
  ASSERT_FALSE(text.empty());
  EXPECT_TRUE(text.starts_with("! " + kQuendra + " Version 4.1 Juin 2004\n"));
  EXPECT_NE(text.find("!  ->  NO ERROR \n"), std::string::npos);
  // Zero frames must print 0.00 ms per frame, not the nan that dividing zero by zero would give.
  EXPECT_NE(
      text.find(
          "!  -> Global statistics : 0 records, 0 frames 0.000s -> 0.00 ms/fr , Max : 0 nodes "
          "Forward, 0 nodes Backward  \n"),
      std::string::npos)
      << text;
  // The summary again on standard output, the same lines.
  EXPECT_NE(text.find(r.out), std::string::npos);
  // The copy on standard output starts at the first summary line; the header is written to the
  // result file alone.
  EXPECT_TRUE(r.out.starts_with("!  -> Viterbi using an active states list\n")) << r.out;
}

// A directory that a pattern matches is passed over: it is no input and does
// not become the current name, so the result file is still named from the
// pattern.
TEST(QuendraNaming, ADirectoryMatchedByThePatternNamesNothing) {
  TempDir dir;
  std::filesystem::create_directories(dir.File("data/sub.f10"));
  auto r = RunQuendra(dir, {kChessModel, dir.File("data/*")});
  EXPECT_EQ(r.status, 0) << r.err;
  // This name would appear if the matched directory had been taken as the current input.
  EXPECT_FALSE(std::filesystem::exists(dir.File("data/sub.bdr")));
  const std::string text = ReadFile(dir.File("data/*.bdr"));
  EXPECT_TRUE(text.starts_with("! " + kQuendra + " Version 4.1 Juin 2004\n")) << text;
  EXPECT_NE(text.find("!  ->  NO ERROR \n"), std::string::npos) << text;
}

TEST(QuendraNaming, OutStreamWritesHeaderFirstAndTheSummaryOnce) {
  TempDir dir;
  auto r =
      RunWithInput(dir, {kChessModel, "-InStream", "-OutStream"}, StreamOf({ChessCommands()[0]}));
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.starts_with("! " + kQuendra + " Version 4.1 Juin 2004\n")) << r.out;
  // In a run with a result file the summary goes both there and to standard output. Here the two
  // are the same stream, so a second copy would mean the repeat was not suppressed.
  EXPECT_EQ(Count(r.out, "!  -> Global statistics"), 1u);
  EXPECT_EQ(r.err.find("\r"), std::string::npos) << "no progress line with -OutStream";
}

// ---------------------------------------------------------------- input modes

TEST(QuendraInput, TheThreeModesGiveTheLibraryDecoding) {
  const std::vector<Frames> utts = ChessCommands();
  // The expected words come from a text file, independent of any decoder.
  const std::vector<std::string> names = Lines(CommandsText());
  // The names and the result lines are indexed by utterance further down, so a wrong count has to
  // stop the test here.
  ASSERT_EQ(utts.size(), 8u);
  TempDir dir;
  // The same eight utterances go through each mode; only the transport of the frames differs, so
  // words, scores and frame counts must agree.
  auto stream = RunWithInput(dir, {kChessModel, "-InStream", "-OutStream"}, StreamOf(utts));
  auto bdl = RunQuendra(dir, {kChessModel, "-Bdl", "-OutStream", kChessDir + "/commands.bdl"});
  auto prl = RunQuendra(dir, {kChessModel, "-OutStream", kChessDir + "/commands.f10"});
  // The table refers to the three results above, which must stay in scope for as long as it is
  // used. The prefixes differ because a bare stream has no record names, a BDL line is relayed
  // with its own fields, and a PRL record brings its name.
  struct Mode {
    const char* name;
    const testsupport::RunResult& r;
    std::string prefix;  // of utterance 1
  } modes[] = {
      {"F10 stream", stream, " File=\"stdin\" ; Num=01 ; Flags=0x01 ; Name=\"\" ; Sol=1  ;"},
      {"BDL list", bdl, "Num=1 ; Sol=1  ;"},
      {"PRL file", prl,
       " File=\"" + kChessDir + "/commands.f10\" ; Num=01 ; Flags=0x01 ; Name=roquer ; Sol=1  ;"},
  };
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.name);
    EXPECT_EQ(m.r.status, 0) << m.r.err;
    const auto lines = SolutionLines(m.r.out);
    ASSERT_EQ(lines.size(), utts.size()) << m.r.out;
    EXPECT_TRUE(lines[0].starts_with(m.prefix)) << lines[0];
    for (size_t i = 0; i < utts.size(); ++i) {
      SCOPED_TRACE(names[i]);
      ExpectDecoded(lines[i], LibraryDecode(utts[i]));
      // A second check beside the library decode: both could agree on a wrong word, but not on the
      // text of the command list.
      EXPECT_EQ(Field(lines[i], "Dec"), names[i]);
      // One solution is asked for by default, so each line is also the last of its utterance.
      EXPECT_TRUE(lines[i].ends_with(" Last=1 ;")) << lines[i];
    }
  }
}

TEST(QuendraInput, BdlListsRelayTheirCommentLinesInPlace) {
  TempDir dir;
  auto r = RunWithInput(dir, {kChessModel, "-InStream", "-Bdl", "-OutStream"},
                        ReadFile(kChessDir + "/commands.bdl"));
  EXPECT_EQ(r.status, 0);
  const auto lines = Lines(r.out);
  // What is left once the program's own lines are taken out: its header, the command line and the
  // summary. Those are recognised by their beginnings, and the list's comments begin differently,
  // so they stay.
  std::vector<std::string> body;
  for (const auto& l : lines)
    if (!l.starts_with("!  ->") && !l.starts_with("!CMD") && !l.starts_with("! " + kQuendra))
      body.push_back(l);
  // The highest index read below is 18, which needs 19 lines.
  ASSERT_GE(body.size(), 19u);
  EXPECT_EQ(body[0], "! Spoken chess commands, frames inline");
  EXPECT_EQ(body[1], "!EXP: Src=si.inl ; Type=c10.r10 ;");
  // The result line sits between the comments that surrounded its record, which shows that
  // comments are relayed as they are met and not gathered at one end.
  EXPECT_TRUE(body[2].starts_with("Num=1 ; Sol=1  ; Dec=\"roquer\" ;")) << body[2];
  EXPECT_EQ(body[3], "! Head3");
  EXPECT_EQ(body[18], "! Acquisition_arretee");
}

// A result line of the first utterance is readable while the recognizer's
// standard input is still open, the frames having come one byte at a time.
TEST(QuendraInput, StreamLinesComeOutBeforeTheInputEnds) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    const int nul = open("/dev/null", O_WRONLY);
    dup2(nul, 2);
    // The child must drop its copy of the writing end. If it kept it, its standard input would
    // never reach the end, even after the parent closes its side.
    close(in[1]);
    close(out[0]);
    execl(kQuendra.c_str(), kQuendra.c_str(), kChessModel.c_str(), "-InStream", "-OutStream",
          static_cast<char*>(nullptr));
    // Reached only if the program could not be started; 127 then fails the status check at the
    // end.
    _exit(127);
  }
  // The parent keeps one end of each pipe. Were it to hold out[1] open, the draining loop below
  // would wait for ever, since a pipe ends only when its last writer is closed.
  close(in[0]);
  close(out[1]);
  const std::string first = StreamOf({ChessCommands()[0]});
  // Single-byte writes can split a 20-byte frame over many reads, so the recognizer has to
  // assemble frames from short reads.
  for (char c : first) ASSERT_EQ(write(in[1], &c, 1), 1);
  std::string got;
  pollfd p{out[0], POLLIN, 0};
  // Each wait is bounded at 20 seconds. A recognizer that held its output back until the end of
  // input would fail here instead of blocking the test, because in[1] is still open.
  while (got.find(" Last=1 ;\n") == std::string::npos && poll(&p, 1, 20000) > 0) {
    char buf[4096];
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  const auto lines = SolutionLines(got);
  ASSERT_EQ(lines.size(), 1u) << got;
  ExpectDecoded(lines[0], LibraryDecode(ChessCommands()[0]));
  // The input ends only now, after the first result has been read and checked.
  close(in[1]);
  std::string rest;
  // Read to the end before waiting for the process: a child blocked on a full pipe would not exit.
  for (char buf[4096];;) {
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    rest.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The summary comes after the input has ended, so it belongs to this second part of the output.
  EXPECT_NE(rest.find("1 records"), std::string::npos) << rest;
}

TEST(QuendraInput, StreamUtterancesAreCutAtEndFramesOnly) {
  const Frames roquer = ChessCommands()[0];
  // An end frame is as wide as a data frame: ten 16-bit coefficients with all bits set, 20 bytes
  // in all.
  const std::string end(20, '\xff');
  struct Case {
    const char* name;
    std::string input;
    // Two end frames in a row make a second utterance of no frames, which still gets its line.
    // Seven spare bytes are less than a frame: they are dropped, neither lengthening the 70-frame
    // utterance nor opening a new one.
    std::vector<std::string> frames;  // NbFrames of each utterance
  } cases[] = {
      {"two end frames in a row", Bytes(roquer) + end + end, {"70", "0"}},
      {"input ends right after an end frame", Bytes(roquer) + end, {"70"}},
      {"seven spare bytes after the last frame", Bytes(roquer) + std::string(7, '\x01'), {"70"}},
      {"a tail shorter than a frame after the last end frame",
       Bytes(roquer) + end + std::string(7, '\x01'),
       {"70"}},
      {"no input at all", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto r = RunWithInput(dir, {kChessModel, "-InStream", "-OutStream"}, c.input);
    EXPECT_EQ(r.status, 0);
    const auto lines = SolutionLines(r.out);
    ASSERT_EQ(lines.size(), c.frames.size()) << r.out;
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(Field(lines[i], "NbFrames"), c.frames[i]);
      // The number starts at 1 and is padded to two digits, so i = 0 gives "01".
      EXPECT_EQ(Field(lines[i], "Num"), (i < 9 ? "0" : "") + std::to_string(i + 1));
    }
    EXPECT_EQ(Count(r.out, " Last=1 ;"), c.frames.size());
  }
}

TEST(QuendraInput, BadPrlFilesAreReportedAndTheRunGoesOn) {
  TempDir dir;
  // 700 bytes that do not form a PRL file. Its name comes before b_good.f10 in name order, so the
  // good file is there to show that the run goes on after the error.
  WriteFile(dir.File("a_bad.f10"), std::string(700, 'x'));
  std::filesystem::copy_file(kChessDir + "/commands.f10", dir.File("b_good.f10"));
  std::filesystem::create_directories(dir.File("c_subdir.f10"));
  auto r = RunQuendra(dir, {kChessModel, "-OutStream", dir.File("*.f10")});
  EXPECT_EQ(r.status, 0);
  // The eight lines come from the good file alone.
  EXPECT_EQ(SolutionLines(r.out).size(), 8u) << r.out;
  EXPECT_NE(r.out.find("!  ERROR  [Opening PRL file] -> "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("c_subdir"), std::string::npos) << "a directory is no input";
  // The count of 1 also shows that the directory was passed over and not counted as a file that
  // failed to open.
  EXPECT_NE(r.out.find("!  ->  ERRORS : 1    [Opening PRL file] .\n"), std::string::npos) << r.out;
}

TEST(QuendraInput, APrlFileCutShortKeepsItsWholeRecords) {
  TempDir dir;
  std::string prl = ReadFile(kChessDir + "/commands.f10");
  prl.resize(prl.size() - 1000);  // the last record loses its end
  WriteFile(dir.File("cut.f10"), prl);
  auto r = RunQuendra(dir, {kChessModel, "-OutStream", dir.File("cut.f10")});
  EXPECT_EQ(r.status, 0);
  const auto lines = SolutionLines(r.out);
  const auto utts = ChessCommands();
  // At least seven: the whole records must be there, while the test leaves open whether the
  // damaged eighth one also gives a line.
  ASSERT_GE(lines.size(), 7u) << r.out;
  for (size_t i = 0; i < 7; ++i) ExpectDecoded(lines[i], LibraryDecode(utts[i]));
  EXPECT_NE(r.out.find("!  ERROR  [Reading data file] -> "), std::string::npos) << r.out;
  // The cut is counted as one error for the whole run, not one for each missing frame.
  EXPECT_EQ(Count(r.out, "!  ->  ERRORS : 1    TOTAL .\n"), 1u) << r.out;
}

TEST(QuendraInput, MalformedBdlLinesGiveErrorOneAndTheNextLinesAreRead) {
  const Frames f = ChessCommands()[1];
  TempDir dir;
  // Bad and good lines alternate, so after each error the reader has to find the next line again.
  // The open quotation mark must not run on into the record that follows it.
  const std::string list = "Num=1 ; Garbage\n" + InlineRecord("Num=2 ;", f) +
                           "Num=3 ; x=\"unterminated ;\n" + InlineRecord("Num=4 ;", f);
  auto r = RunWithInput(dir, {kChessModel, "-InStream", "-Bdl", "-OutStream"}, list);
  EXPECT_EQ(r.status, 0);
  const auto lines = SolutionLines(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  // The first line decoded is record 2. Both good records hold the same frames, so their number
  // and the error count carry the rest of the check.
  ExpectDecoded(lines[0], LibraryDecode(f));
  EXPECT_EQ(Count(r.out, "!  ERROR  [Incorrect Bdl Line] -> "), 2u) << r.out;
  EXPECT_EQ(r.err.find("ERROR"), std::string::npos) << "no copy on standard error with -OutStream";
}

// ---------------------------------------------------------------- options

TEST(QuendraSelect, SelectframesChoosesTheDecodedFrames) {
  const Frames f = ChessCommands()[0];
  // Frame numbers start at 1 and both ends of a range belong to it: [13,59] keeps 47 frames, and
  // [1,10][20,30] keeps 10 + 11 = 21.
  std::vector<int> r13to59, r1to10and20to30;
  for (int k = 13; k <= 59; ++k) r13to59.push_back(k);
  for (int k = 1; k <= 30; ++k)
    if (k <= 10 || k >= 20) r1to10and20to30.push_back(k);
  struct Case {
    const char* name;
    std::string value;
    std::vector<std::string> extraArgs;
    std::vector<int> frames;  // empty: all
    // A value that cannot be read gives an error line and the utterance is then decoded whole, so
    // these cases have an empty frame list too. With the ranges out of order there is no error,
    // but frames 1 to 10 alone are decoded.
    bool error;
  } cases[] = {
      {"one range", "[13,59]", {}, r13to59, false},
      {"two ranges", "[1,10][20,30]", {}, r1to10and20to30, false},
      {"ranges out of order", "[20,30][1,10]", {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, false},
      {"no brackets", "13,59", {}, {}, true},
      {"semicolon", "\"[13;59]\"", {}, {}, true},
      {"empty value", "\"\"", {}, {}, true},
      {"ignored with -noSelect", "[13,59]", {"-noSelect"}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::vector<std::string> args = {kChessModel, "-InStream", "-Bdl", "-OutStream"};
    args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
    auto r = RunWithInput(dir, args, InlineRecord("Num=1 ; Selectframes=" + c.value + " ;", f));
    EXPECT_EQ(r.status, 0);
    const auto lines = SolutionLines(r.out);
    ASSERT_EQ(lines.size(), 1u) << r.out;
    // The frame list is passed on to the library decode, so the score covers exactly the chosen
    // frames.
    ExpectDecoded(lines[0], LibraryDecode(f, c.frames));
    // Both sides are truth values: the message must be present in the error cases and absent in
    // the others.
    EXPECT_EQ(
        r.out.find("!  ERROR  [Incorrect Bdl Line] ->  Champ Selectframe = '") != std::string::npos,
        c.error)
        << r.out;
  }
}

TEST(QuendraSelect, OpenLastRangeDecodesNothing) {
  TempDir dir;
  auto r = RunWithInput(dir, {kChessModel, "-InStream", "-Bdl", "-OutStream"},
                        InlineRecord("Num=1 ; Selectframes=[5,] ;", ChessCommands()[0]));
  const auto lines = SolutionLines(r.out);
  ASSERT_EQ(lines.size(), 1u) << r.out;
  // An utterance with no selected frame still gets its line, so results stay in step with the
  // records.
  EXPECT_EQ(Field(lines[0], "NbFrames"), "0");
}

TEST(QuendraMarkers, DectmHoldsTheWordEndFramesAndScores) {
  const Frames f = ChessCommands()[3];  // prend tour
  // The third argument asks the library for the end frame and score of each word, from which the
  // expected texts are built.
  const Decoded d = LibraryDecode(f, {}, true);
  ASSERT_EQ(d.wordFrames.size(), 2u);
  TempDir dir;
  auto m = RunWithInput(dir, {kChessModel, "-InStream", "-OutStream", "-MarqueurTemporel"},
                        StreamOf({f}));
  auto s =
      RunWithInput(dir, {kChessModel, "-InStream", "-OutStream", "-ScoreTemporel"}, StreamOf({f}));
  // Were the words to end at frames 30 and 62, the field would read "prend[30] tour[62]"; the
  // other option adds the score after a comma inside the same brackets.
  const std::string frames = "prend[" + std::to_string(d.wordFrames[0]) + "] tour[" +
                             std::to_string(d.wordFrames[1]) + "]";
  const std::string scores =
      "prend[" + std::to_string(d.wordFrames[0]) + "," + std::to_string(d.wordScores[0]) +
      "] tour[" + std::to_string(d.wordFrames[1]) + "," + std::to_string(d.wordScores[1]) + "]";
  ASSERT_EQ(SolutionLines(m.out).size(), 1u) << m.out;
  // The surrounding fields are part of the search text because the place of Dectm, between Dec and
  // Score, is checked too.
  EXPECT_NE(m.out.find(" Dec=\"prend tour\" ; Dectm=\"" + frames + "\" ; Score="),
            std::string::npos)
      << m.out;
  EXPECT_NE(s.out.find(" Dec=\"prend tour\" ; Dectm=\"" + scores + "\" ; Score="),
            std::string::npos)
      << s.out;
}

TEST(QuendraSolutions, ThreeSolutionsComeBestFirstAfterTheExpLine) {
  // Frames far from every word: the lattice holds several word sequences.
  std::mt19937 rng(5);
  // Coefficients are drawn around zero with a spread of 250; the generator has a fixed seed, so a
  // given library repeats the same frames on each run.
  std::normal_distribution<double> noise(0.0, 250.0);
  Frames f;
  std::vector<double> drift(10);
  for (int k = 0; k < 300; ++k)
    for (int c = 0; c < 10; ++c) {
      // Each coefficient gets a new level every 20 frames, 15 stretches in the 300 frames. This
      // slow movement imitates changing sounds, where plain noise would look the same throughout.
      if (k % 20 == 0) drift[c] = noise(rng) * 1.5;
      // The combined spread is about 450 (375 and 250 added as squares), far inside the 16-bit
      // range, so the conversion does not overflow.
      f.push_back(static_cast<int16_t>(drift[c] + noise(rng)));
    }
  TempDir dir;
  auto r = RunWithInput(
      dir, {kChessModel, "-InStream", "-Bdl", "-OutStream", "-Solutions=3", "-AnyResult"},
      InlineRecord("Num=7 ;", f));
  EXPECT_EQ(r.status, 0);
  const auto lines = Lines(r.out);
  // With several solutions the record's fields stand once on an !EXP line, and the solution lines
  // after it start directly at Sol. The block is found by that line.
  size_t exp = 0;
  while (exp < lines.size() && lines[exp] != "!EXP:  Src=si.inl ; Type=c10.r10 ; Num=7 ;") ++exp;
  // Stops the test if the line was not found or if fewer than three lines follow it.
  ASSERT_LT(exp + 3, lines.size()) << r.out;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(lines[exp + 1 + i].starts_with(" Sol=" + std::to_string(i + 1) + "  ; Dec=\""))
        << r.out;
    // Last closes the utterance, so it stands on the third solution and not on the first two.
    EXPECT_EQ(lines[exp + 1 + i].ends_with(" Last=1 ;"), i == 2);
  }
  const int s1 = std::stoi(Field(lines[exp + 1], "Score"));
  const int s2 = std::stoi(Field(lines[exp + 2], "Score"));
  const int s3 = std::stoi(Field(lines[exp + 3], "Score"));
  // Equal scores are allowed, so the order is checked as not increasing.
  EXPECT_GE(s1, s2);
  EXPECT_GE(s2, s3);
  EXPECT_NE(Field(lines[exp + 1], "Dec"), Field(lines[exp + 2], "Dec"));
  // The best sequence from the lattice must score the same as the plain decoding with the matching
  // setting for -AnyResult, given here as the fourth argument.
  EXPECT_EQ(Field(lines[exp + 1], "Score"),
            std::to_string(LibraryDecode(f, {}, false, true).score));
}

// The chess words for a syntax network: every word named, sentences of one
// or two words.
std::string ChessNetwork() {
  // The adjacent literals join into one text, so "prend " and "tour" form a single two-word
  // sentence on one line.
  return "! chess commands\nroquer\npose\nprend "
         "tour\n\351chec\nclick\ns\351lectionne\nl\342che\ntivrak\n"
         "#corresp tour tour\n";
}

TEST(QuendraSyntax, TheFreeDecodingComesFirstAsSolutionZero) {
  TempDir dir;
  // The model is copied so that net.seq lies both beside it and in the working directory, where
  // the bare name "net" is looked up.
  std::filesystem::copy_file(kChessModel, dir.File("chess.gkz"));
  WriteFile(dir.File("net.seq"), ChessNetwork());
  const std::vector<Frames> utts = ChessCommands();
  // A network search works on the forward lattice, which has no nodes by default, so -Aller gives
  // it ample room.
  auto r = RunWithInput(
      dir,
      {dir.File("chess.gkz"), "-InStream", "-Bdl", "-OutStream", "-Syntaxe=net", "-Aller=100000"},
      InlineRecord("Num=1 ;", utts[3]));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("(loaded "), std::string::npos) << r.err;
  const auto lines = Lines(r.out);
  size_t exp = 0;
  while (exp < lines.size() && !lines[exp].starts_with("!EXP:  Src=si.inl")) ++exp;
  ASSERT_LT(exp + 2, lines.size()) << r.out;
  // Solution 0 ignores the network and solution 1 obeys it. The sentence is in the network, so
  // both find the same words.
  EXPECT_TRUE(lines[exp + 1].starts_with(" Sol=0  ; Dec=\"prend tour\" ;")) << lines[exp + 1];
  EXPECT_TRUE(lines[exp + 2].starts_with(" Sol=1  ; Dec=\"prend tour\" ;")) << lines[exp + 2];
  EXPECT_TRUE(lines[exp + 2].ends_with(" Last=1 ;"));
}

TEST(QuendraSyntax, ASentenceOutsideTheNetworkHasNoSolution) {
  TempDir dir;
  std::filesystem::copy_file(kChessModel, dir.File("chess.gkz"));
  // The utterance decoded below is "pose", which this network does not admit.
  WriteFile(dir.File("net.seq"), "roquer\n#corresp tour \"\"\n");  // only roquer
  auto r = RunWithInput(
      dir,
      {dir.File("chess.gkz"), "-InStream", "-Bdl", "-OutStream", "-Syntaxe=net", "-Aller=100000"},
      InlineRecord("Num=1 ;", ChessCommands()[1]));  // pose
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("!  ERROR  [No solution] -> Bnodes="), std::string::npos) << r.out;
  EXPECT_EQ(Count(r.out, " Last=1 ;"), 1u);
  const auto lines = SolutionLines(r.out);
  ASSERT_EQ(lines.size(), 1u) << r.out;
  // The free decoding is still reported, and as no network solution follows, it carries the Last
  // mark itself. A reader that waits for Last thus sees the utterance end.
  EXPECT_TRUE(lines[0].starts_with(" Sol=0  ; Dec=\"pose\" ;")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(" Last=1 ;")) << lines[0];
}

TEST(QuendraApprentissage, TheReferenceComesFirstOrIsRefused) {
  const Frames f = ChessCommands()[0];  // roquer
  struct Case {
    const char* name;
    std::string ref;
    // Whether the result must contain the reference as an App solution; error8 is whether the
    // reference must be refused.
    bool app;
    bool error8;
  } cases[] = {
      {"reference of model words", "Ref=roquer ;", true, false},
      {"reference with a stranger word", "Ref=\"roquer zorglub\" ;", false, true},
      {"no reference", "", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto r = RunWithInput(dir, {kChessModel, "-InStream", "-Bdl", "-OutStream", "-Apprentissage"},
                          InlineRecord("Num=1 ; " + c.ref, f));
    EXPECT_EQ(r.status, 0);
    // Compared as truth values, so the App line must also be absent when the reference is refused
    // or missing. In those two cases the utterance is still decoded.
    EXPECT_EQ(r.out.find(" App = 1 ;") != std::string::npos, c.app) << r.out;
    EXPECT_EQ(
        r.out.find(
            "!  ERROR  [Syntactically Incorrect Sentence] ->  Sentence = \"roquer zorglub\" \n") !=
            std::string::npos,
        c.error8)
        << r.out;
    // However many lines the reference adds, one alone closes the utterance.
    EXPECT_EQ(Count(r.out, " Last=1 ;"), 1u);
  }
}

TEST(QuendraCodage, RulesRenameTheWordsOfTheSearch) {
  TempDir dir;
  std::filesystem::copy_file(kChessModel, dir.File("chess.gkz"));
  // The first rule renames a word of the model; the second names a word the model lacks, which is
  // reported on standard error without stopping the run.
  WriteFile(dir.File("rules.cod"), "! roquer is read as pose\nroquer = pose ;\nzorglub = tour ;\n");
  auto r = RunWithInput(
      dir, {dir.File("chess.gkz"), "-InStream", "-OutStream", "-Codage=rules", "-Solutions=2"},
      StreamOf({ChessCommands()[0]}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find(" ! ERROR Correspondance : Mot 'zorglub' inexistant\n"), std::string::npos)
      << r.err;
  const auto lines = SolutionLines(r.out);
  // Two solutions are asked for, but one is enough: the test looks at the best one.
  ASSERT_GE(lines.size(), 1u) << r.out;
  // The frames are those of "roquer", yet the result shows the word on the right-hand side of the
  // rule.
  EXPECT_EQ(Field(lines[0], "Dec"), "pose");
}

TEST(QuendraClasses, OnlyTheSelectedClassesStartTheDecoding) {
  const Frames f = ChessCommands()[0];
  TempDir dir;
  // The asterisk stands for the rest of a class name. This choice leaves the decoding as it is
  // without the option, as the comparison with the library shows.
  auto all = RunWithInput(
      dir, {kChessModel, "-InStream", "-OutStream", "-ClassesSyntaxiques=(COMM*)"}, StreamOf({f}));
  auto none = RunWithInput(
      dir, {kChessModel, "-InStream", "-OutStream", "-ClassesSyntaxiques=(VERBE)"}, StreamOf({f}));
  ASSERT_EQ(SolutionLines(all.out).size(), 1u) << all.out;
  ExpectDecoded(SolutionLines(all.out)[0], LibraryDecode(f));
  // Even with no word able to start, the utterance gets one result line.
  ASSERT_EQ(SolutionLines(none.out).size(), 1u) << none.out;
  // Without an entry state only the start state (a beam below) is active.
  EXPECT_LT(std::stoi(Field(SolutionLines(none.out)[0], "Score")),
            std::stoi(Field(SolutionLines(all.out)[0], "Score")));
}

TEST(QuendraAlignement, TheAlignmentBlockComesBeforeItsSolutionLine) {
  TempDir dir;
  auto r = RunWithInput(dir, {kChessModel, "-InStream", "-OutStream", "-Alignement"},
                        StreamOf({ChessCommands()[0]}));
  EXPECT_EQ(r.status, 0);
  const auto lines = Lines(r.out);
  size_t al = 0;
  while (al < lines.size() && !lines[al].starts_with(" AlSize=")) ++al;
  ASSERT_LT(al, lines.size()) << r.out;
  // AlSize counts the rows that follow it. With the header at index al, the rows fill al + 1 to al
  // + rows and the solution line is at al + rows + 1; 5 rows from index 10 would put it at 16.
  const int rows = std::stoi(Field(lines[al], "AlSize"));
  ASSERT_LT(al + rows + 1, lines.size());
  // Row 0 is the state before any frame, so its scores and transition number are zero and its word
  // is empty.
  EXPECT_TRUE(lines[al + 1].starts_with(
      " Frame=00 ; AlSc=0     ; Gscore=0       ; TrNum=0     ; TrVide=\"\" ;"))
      << lines[al + 1];
  EXPECT_NE(r.out.find("TrVide=\"roquer\""), std::string::npos);
  EXPECT_TRUE(lines[al + rows + 1].starts_with(" File=\"stdin\" ; Num=01 ;"))
      << lines[al + rows + 1];
  EXPECT_EQ(Field(lines[al + rows + 1], "Dec"), "roquer");
}

TEST(QuendraAnyResult, AnUtteranceCutShortStillGetsWords) {
  Frames f = ChessCommands()[0];
  // 40 frames of ten coefficients, out of the 70 that the whole word has.
  f.resize(40 * 10);  // ends inside the word
  TempDir dir;
  auto plain = RunWithInput(dir, {kChessModel, "-InStream", "-OutStream"}, StreamOf({f}));
  auto any =
      RunWithInput(dir, {kChessModel, "-InStream", "-OutStream", "-AnyResult"}, StreamOf({f}));
  ASSERT_EQ(SolutionLines(plain.out).size(), 1u);
  ASSERT_EQ(SolutionLines(any.out).size(), 1u);
  // Without -AnyResult a decoding that has not reached the end of a word gives no words, but the
  // frames are still counted.
  EXPECT_EQ(Field(SolutionLines(plain.out)[0], "Dec"), "");
  EXPECT_EQ(Field(SolutionLines(plain.out)[0], "NbFrames"), "40");
  EXPECT_EQ(Field(SolutionLines(any.out)[0], "NbFrames"), "40");
  // The two runs end on different paths, which shows in their scores.
  EXPECT_NE(Field(SolutionLines(any.out)[0], "Score"), Field(SolutionLines(plain.out)[0], "Score"));
}

TEST(QuendraPartialEnd, TheFramesAfterAFinalPartialDecodingAreDropped) {
  TempDir dir;
  auto r = RunWithInput(dir, {kChessModel, "-InStream", "-OutStream", "-PartialEnd"},
                        StreamOf(ChessCommands()));
  EXPECT_EQ(r.status, 0) << r.err;
  const auto lines = SolutionLines(r.out);
  ASSERT_EQ(lines.size(), 8u) << r.out;
  EXPECT_EQ(Field(lines[0], "Dec"), "roquer");
  // The field is on the line of each utterance, so a reader need not treat its absence as a
  // special case.
  for (const auto& l : lines) EXPECT_NE(l.find(" NbDropFrames="), std::string::npos) << l;
  // The option builds this table at start-up; in a default run the summary says the opposite,
  // "Without precompiled FwdTracking".
  EXPECT_NE(r.out.find("!  -> Precompiled FwdTracking (for partial decodage) : size = "),
            std::string::npos);
}

TEST(QuendraErrors, ALatticeOutOfNodesGivesErrorNineAndTheDecoderResult) {
  TempDir dir;
  const Frames f = ChessCommands()[0];
  // Two solutions need the lattice, and 200 forward nodes are too few for the 70 frames. The
  // result then falls back to the single one of the plain decoder, and the status stays 0.
  auto r = RunWithInput(
      dir, {kChessModel, "-InStream", "-OutStream", "-Solutions=2", "-Aller=200", "-Verbose"},
      StreamOf({f}));
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(
      r.out.find("!  ERROR  [Record with exhaustion of bck nodes during forward pass] ->  \n"),
      std::string::npos)
      << r.out;
  const auto lines = SolutionLines(r.out);
  ASSERT_EQ(lines.size(), 1u) << r.out;
  ExpectDecoded(lines[0], LibraryDecode(f));
  // With -Verbose the node counts follow Last, so in this mode the line does not end with it. 199
  // of the 200 nodes are in use when the lattice stops growing.
  EXPECT_NE(lines[0].find(" Last=1 ; Fnodes=199/"), std::string::npos) << lines[0];
  // The summary gives a line for the kind of error and then the total, here the same single error.
  EXPECT_NE(r.out.find(
                "!  ->  ERRORS : 1    [Record with exhaustion of bck nodes during forward pass] .\n"
                "!  ->  ERRORS : 1    TOTAL .\n"),
            std::string::npos)
      << r.out;
}

TEST(QuendraApprentissage, BackquotesMakeOneWordOfSeveral) {
  // The frames are those of "roquer" in both runs. That does not matter here, as only the check of
  // the reference against the model's words is looked at.
  TempDir dir;
  // "met la reine" is one model word; without backquotes its three parts are
  // strangers.
  auto quoted =
      RunWithInput(dir, {kChessModel, "-InStream", "-Bdl", "-OutStream", "-Apprentissage"},
                   InlineRecord("Num=1 ; Ref=\"`met la reine`\" ;", ChessCommands()[0]));
  auto plain = RunWithInput(dir, {kChessModel, "-InStream", "-Bdl", "-OutStream", "-Apprentissage"},
                            InlineRecord("Num=1 ; Ref=\"met la reine\" ;", ChessCommands()[0]));
  EXPECT_EQ(quoted.out.find("[Syntactically Incorrect Sentence]"), std::string::npos) << quoted.out;
  EXPECT_NE(plain.out.find("[Syntactically Incorrect Sentence]"), std::string::npos) << plain.out;
}

// ---------------------------------------------------------------- summary

std::string WithoutTimes(std::string s) {
  // Times vary between runs, so they alone are replaced: "591 frames 0.412s -> 0.70 ms/fr" becomes
  // "591 frames Ts -> T ms/fr". The frame count stays in the text and is still compared.
  s = std::regex_replace(s, std::regex(R"(frames [0-9.]+s -> [0-9.]+ ms/fr)"),
                         "frames Ts -> T ms/fr");
  return s;
}

TEST(QuendraSummary, TheSummaryOfADefaultRun) {
  TempDir dir;
  auto r = RunWithInput(dir, {kChessModel, "-InStream", "-OutStream"}, StreamOf(ChessCommands()));
  // Everything from here to the end is compared, so text printed after the summary would fail the
  // test as well.
  const size_t start = r.out.find("!  -> Viterbi");
  ASSERT_NE(start, std::string::npos);
  // The text is compared exactly, trailing blanks included. A changed default, a new summary line
  // or another chess model all require it to be updated.
  EXPECT_EQ(
      WithoutTimes(r.out.substr(start)),
      "!  -> Viterbi using an active states list\n"
      "!  -> Computing Pdf's on demand using 4 frame blocks\n"
      "!  -> Beam Search Heuristic = 300, etats actifs [0 2000000].\n"
      "!  -> Syntaxic Path Decoding Heap Sizes : Initial = 100 ; Final = 100 , Pruning every -1 ; "
      "framesWord mask = 0xffffffff\n"
      "!  -> Buffer for recognized word's list : Initial = 10 ; Final = 10\n"
      "!  -> NBest parameters : Forward = 0 nodes , Backward =50000 nodes ; Delta 200/fr, Pruning "
      "every "
      "-1 Fr ; 1 asked solutions \n"
      "!  -> Model : " +
          kChessModel +
          "\n"
          "!  -> 262 states , 535 transitions (with empty 17) for 14 words\n"
          "!  -> Without precompiled BackTracking \n"
          "!  -> Without precompiled  FwdTracking (for partial decodage)\n"
          "!  -> 259 Pdf with 96 gaussian functions (10 coefficients) .\n"
          "!  ->  NO ERROR \n"
          "!  -> Global statistics : 8 records, 591 frames Ts -> T ms/fr , Max : 0 nodes Forward, "
          "0 nodes "
          "Backward  \n");
}

// ---------------------------------------------------------------- guarded faults

TEST(QuendraGuards, AResultFileNeverDestroysData) {
  TempDir dir;
  std::filesystem::copy_file(kChessDir + "/commands.f10", dir.File("a.f10"));
  std::filesystem::copy_file(kChessDir + "/commands.f10", dir.File("b.f10"));
  // A BDL list that already bears the extension of result files: the result named after it would
  // be the list itself.
  WriteFile(dir.File("list.bdr"), InlineRecord("Num=1 ;", ChessCommands()[0]));
  WriteFile(dir.File("notes.bdr"), "my notes\n");
  const std::string prl = ReadFile(dir.File("b.f10"));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string file;  // must stay as it was
  } cases[] = {
      {"a data file as result file",
       {kChessModel, dir.File("a.f10"), dir.File("b.f10")},
       dir.File("b.f10")},
      {"a pattern matching the result file",
       {kChessModel, dir.File("*.f10"), dir.File("a.f10")},
       dir.File("a.f10")},
      {"the list being read", {kChessModel, "-Bdl", dir.File("list.bdr")}, dir.File("list.bdr")},
      {"a file that is no result file",
       {kChessModel, dir.File("a.f10"), dir.File("notes")},
       dir.File("notes.bdr")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Read just before the run and compared after it, since a refusal that had already emptied the
    // file would be too late.
    const std::string before = ReadFile(c.file);
    auto r = RunQuendra(dir, c.args);
    EXPECT_EQ(r.status, 255) << r.err;
    EXPECT_NE(r.err.find("Erreur a la creation de '" + c.file + "'\n"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(c.file), before);
  }
  // An earlier result file may be written again.
  auto first = RunQuendra(dir, {kChessModel, dir.File("a.f10"), dir.File("res")});
  auto again = RunQuendra(dir, {kChessModel, dir.File("a.f10"), dir.File("res")});
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(again.status, 0) << again.err;
  // Eight lines and not sixteen: the second run replaces the earlier content and does not add to
  // it.
  EXPECT_EQ(SolutionLines(ReadFile(dir.File("res.bdr"))).size(), 8u);
}

TEST(QuendraGuards, FramesOfAnotherWidthAreRefusedForThatUtterance) {
  const Frames f = ChessCommands()[0];
  struct Case {
    const char* name;
    std::string type;
    std::string text;
  } cases[] = {
      {"twelve coefficients", "c12.r12", "Trames de 12 coefficients de 2 octets"},
      {"A-law samples", "s.a8", "Trames de 0 coefficients de 1 octets"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The file holds ordinary ten-coefficient frames; it is the declared Type that makes the
    // record unsuitable.
    WriteFile(dir.File("wide.raw"), Bytes(f));
    const std::string list = "Src=si.raw ; Type=" + c.type + " ; File=" + dir.File("wide.raw") +
                             " ; Num=1 ;\n" + InlineRecord("Num=2 ;", f);
    auto r = RunWithInput(dir, {kChessModel, "-InStream", "-Bdl", "-OutStream"}, list);
    EXPECT_EQ(r.status, 0);
    const auto lines = SolutionLines(r.out);
    // The refused record gives an error line and no solution line, and the record after it is
    // decoded as usual.
    ASSERT_EQ(lines.size(), 1u) << r.out;
    EXPECT_TRUE(lines[0].starts_with("Src=si.inl ; Type=c10.r10 ; Num=2 ;")) << lines[0];
    EXPECT_NE(r.out.find("!  ERROR  [Unknown prl type] ->  " + c.text +
                         ", le modele attend 10 coefficients de 2 octets  \n"),
              std::string::npos)
        << r.out;
  }
}

// The F10 stream carries ten coefficients per frame: a model that reads
// twelve gets an error line per utterance and no frame is read past.
TEST(QuendraGuards, StreamFramesForAnotherWidthAreRefused) {
  TempDir dir;
  GkxModel m{};
  ASSERT_EQ(gkx2_read((std::string(SPEECH_EXAMPLES_DIR) + "/models/context_v2.gkx").c_str(), &m),
            1);
  const int32_t size = m.ext.x[MODEL_X_CONV_SIZE];
  // The first two entries are read and changed below, so the table has to be long enough.
  ASSERT_GE(size, 3);
  // The library's own table is remembered because the model is about to point at the vector's
  // storage, which the library must not free.
  const int32_t* own = m.ext.convTable;
  std::vector<int32_t> conv(own, own + size);
  ASSERT_EQ(conv[0], 10);
  // The number of inputs is raised from 10 to 12, so ten-coefficient frames no longer fit this
  // model.
  conv[0] = 12;  // twelve inputs per frame, the same outputs
  conv[1] = std::max(conv[1], 12);
  m.ext.convTable = conv.data();
  const std::string model = dir.File("wide.gkx");
  // The result is kept and checked later: a failing ASSERT returns at once and would skip putting
  // the table back and freeing the model.
  const int written = gkx2_write(model.c_str(), &m);
  m.ext.convTable = own;
  gkx2_free(&m);
  ASSERT_EQ(written, 1);
  const auto utts = ChessCommands();
  auto r = RunWithInput(dir, {model, "-InStream", "-OutStream"}, StreamOf({utts[0], utts[1]}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(SolutionLines(r.out).empty()) << r.out;
  // Two utterances were sent, so the refusal is given once for each and not once for the run.
  EXPECT_EQ(Count(r.out,
                  "!  ERROR  [Unknown prl type] ->  Trames de 10 coefficients de 2 octets, "
                  "le modele attend 12 coefficients de 2 octets  \n"),
            2u)
      << r.out;
  EXPECT_NE(r.out.find("!  ->  ERRORS : 2    TOTAL .\n"), std::string::npos) << r.out;
}

// ---------------------------------------------------------------- long runs

// Every source kind, error lines and a line of 9997 characters in one list:
// under the sanitizer preset this run is checked by ASan and UBSan.
TEST(QuendraLongRun, AManySourceListRunsToItsEnd) {
  const std::vector<Frames> utts = ChessCommands();
  TempDir dir;
  std::filesystem::copy_file(kChessDir + "/commands.f10", dir.File("cmd.f10"));
  std::string raw;
  std::string list = "! a long list\n";
  int num = 0;
  for (int round = 0; round < 12; ++round) {
    for (size_t i = 0; i < utts.size(); ++i) {
      const std::string n = "Num=" + std::to_string(++num) + " ;";
      // The three kinds of source rotate with the round, so each utterance is read in each way.
      // The 12 rounds of 8 make 96 records, 32 of each kind.
      switch ((round + i) % 3) {
        case 0:
          list += InlineRecord(n, utts[i]);
          break;
        case 1:
          // OffLen is a byte offset and a byte length. The offset is the size of raw before this
          // utterance is added; 70 frames of ten 2-byte values have the length 1400.
          list += "Src=si.raw ; Type=c10.r10 ; File=" + dir.File("u.raw") +
                  " ; OffLen=" + std::to_string(raw.size()) + "," +
                  std::to_string(utts[i].size() * 2) + " ; " + n + "\n";
          raw += Bytes(utts[i]);
          break;
        default:
          // Num here selects the record inside the PRL file, from 1 to 8, so the running number
          // goes into Ref.
          list += "File=" + dir.File("cmd.f10") + " ; Num=" + std::to_string(i + 1) +
                  " ; Ref=" + std::to_string(num) + " ;\n";
          break;
      }
    }
    list += "! " + std::string(9995, 'c') + "\n";
    list += "Num=x ; broken\n";
  }
  // Written once the loop is over, when the file holds all the stretches that the list refers to.
  WriteFile(dir.File("u.raw"), raw);
  auto r =
      RunWithInput(dir, {kChessModel, "-InStream", "-Bdl", "-OutStream", "-Solutions=2"}, list);
  EXPECT_EQ(r.status, 0) << r.err.substr(0, 2000);
  EXPECT_EQ(r.signal, 0);
  // Up to two solutions come out for an utterance but one Last, so this counts utterances: 12
  // times 8.
  EXPECT_EQ(Count(r.out, " Last=1 ;"), 96u);
  // One for each round's broken line; the long comment lines must not be counted as errors.
  EXPECT_EQ(Count(r.out, "!  ERROR  [Incorrect Bdl Line]"), 12u);
  // The long lines must come through whole, neither cut nor split.
  EXPECT_EQ(Count(r.out, "! " + std::string(9995, 'c') + "\n"), 12u);
  EXPECT_NE(r.out.find("96 records"), std::string::npos);
}

// Largest resident size (kB) of a quendra run on `stream` utterances.
long PeakKb(const TempDir& dir, const std::string& input) {
  WriteFile(dir.File("peak.data"), input);
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open(dir.File("peak.data").c_str(), O_RDONLY);
    const int nul = open("/dev/null", O_WRONLY);
    dup2(in, 0);
    dup2(nul, 1);
    dup2(nul, 2);
    execl(kQuendra.c_str(), kQuendra.c_str(), kChessModel.c_str(), "-InStream", "-OutStream",
          "-Solutions=2", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage use{};
  // wait4 gives the usage of this child alone. The figure getrusage keeps for children is the
  // largest of all those waited for, and would mix the runs.
  wait4(pid, &status, 0, &use);
  // -1 marks a run that failed, so that it cannot pass for a small memory size; the caller checks
  // for it.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? use.ru_maxrss : -1;
}

TEST(QuendraLongRun, MemoryStaysFlatOverAThousandUtterances) {
  const std::string all = ReadFile(kChessDir + "/long.stream");
  const std::vector<Frames> utts = SplitStream(all);
  ASSERT_EQ(utts.size(), 1000u);
  // The short run is the beginning of the long one, so the two differ in length and not in kind.
  std::vector<Frames> hundred(utts.begin(), utts.begin() + 100);
  TempDir dir;
  const long small = PeakKb(dir, StreamOf(hundred));
  const long large = PeakKb(dir, all);
  ASSERT_GT(small, 0);
  ASSERT_GT(large, 0);
  // The 900 further utterances may add at most 2 MB, so a leak of about 2.3 kB for each of them is
  // enough to fail.
  EXPECT_LT(large, small + 2048) << "100 utterances: " << small << " kB, 1000: " << large << " kB";
}

}  // namespace
