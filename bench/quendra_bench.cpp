// The whole quendra program, end to end: the real binary on a long F10
// stream of the chess command model (1000 spoken commands) and on a PRL file
// for the 4004-state word loop of vit_bench (500 words of 8 states over the
// chess distributions, written here as a GKZ model file). Prints the
// summary's ms/fr, the real-time factor (frames are 10 ms) and the wall
// time, beside the library-level decoding of the same frames in this
// process, so that the driver's own cost shows.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bench_common.h"
#include "dec/coef_dsc.h"
#include "dec/mkv_dsc.h"
#include "dec/mkv_gkz.h"
#include "dec/vit_hlst.h"
#include "dec/vit_hlst_acc.h"
#include "dec/vit_hlst_res.h"
#include "dec/vit_res.h"
#include "speechdata/gkz_data.h"
#include "speechdata/prl_sub.h"

namespace {

using Clock = std::chrono::steady_clock;
using Frames = std::vector<int16_t>;

const std::string kExamples = SPEECH_EXAMPLES_DIR;
const std::string kQuendra = std::string(SPEECH_BIN_DIR) + "/quendra";

// A file that cannot be opened yields an empty string, so callers detect failure from the missing
// content.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The utterances of an F10 stream.
std::vector<Frames> SplitStream(const std::string& bytes) {
  // Starting with one empty utterance means back() is valid from the first record on.
  std::vector<Frames> utts(1);
  // A record is 20 bytes, ten 16-bit values in the byte order of the machine. An incomplete tail
  // is ignored: 50 bytes give two records.
  for (size_t off = 0; off + 20 <= bytes.size(); off += 20) {
    // A record with all bits set separates utterances, so a frame of ten values of -1 cannot be
    // told from a separator.
    if (bytes.compare(off, 20, std::string(20, '\xff')) == 0) {
      utts.emplace_back();
      continue;
    }
    int16_t f[10];
    std::memcpy(f, bytes.data() + off, 20);
    utts.back().insert(utts.back().end(), f, f + 10);
  }
  // A separator at the very end opens an utterance that receives nothing, and it is removed here.
  // Two separators in a row elsewhere still leave an empty entry.
  if (utts.back().empty()) utts.pop_back();
  return utts;
}

// The synthetic frames of vit_bench, cut into `count` records of `frames`
// frames.
std::vector<Frames> SyntheticRecords(int count, int frames) {
  const Frames all = benchmodels::SyntheticFrames(static_cast<uint32_t>(count * frames), 10);
  std::vector<Frames> out(count);
  // Record r starts at value r * frames * 10: with 300 frames, record 2 covers values 6000 to
  // 8999. Drawing all frames in one go lets the drift run on across records.
  for (int r = 0; r < count; ++r)
    out[r].assign(all.begin() + static_cast<long>(r) * frames * 10,
                  all.begin() + static_cast<long>(r + 1) * frames * 10);
  return out;
}

// The 4004-state word loop of vit_bench as a GKZ file: the chess model's
// distributions, Gaussians, words and conversion, a new network.
bool WriteWordLoop(const std::string& chess, const std::string& path) {
  GkzModel in{};
  if (gkz_read(chess.c_str(), &in) != 1) return false;
  struct T {
    int32_t from, to, label;
    float score;
  };
  // This gives 4 + 500 * 8 = 4004 states: 0 to 2 are the start, silence and word end, 3 to 4002
  // the words, and 4003 the final state.
  const int32_t nbWords = 500, len = 8;
  const int32_t nbStates = 4 + nbWords * len, fin = nbStates - 1;
  const int32_t nbPdf = in.header[7], nbVoc = in.header[10];
  // Seed and order of draws match WordLoop(m, 500, 8, 7), so the pdf labels come out the same.
  // Adding or moving a draw in only one of them would make the networks differ.
  std::mt19937 rng(7);
  std::vector<std::vector<T>> empty(nbStates), acous(nbStates);
  empty[0].push_back({0, 1, 0, 0});
  acous[1].push_back({1, 1, 0, -0.5f});
  empty[2].push_back({2, 1, 0, -0.25f});
  empty[2].push_back({2, fin, 0, 0});
  acous[fin].push_back({fin, fin, 0, -0.5f});
  for (int32_t w = 0; w < nbWords; ++w) {
    const int32_t first = 3 + w * len;
    // Labels drawn here lie between 1 and nbPdf - 1, leaving pdf 0 to silence and the final state.
    // The modulo needs at least two pdfs.
    acous[1].push_back({1, first, 1 + static_cast<int32_t>(rng() % (nbPdf - 1)), -0.9f});
    for (int32_t k = 0; k < len; ++k) {
      const int32_t s = first + k;
      acous[s].push_back({s, s, 1 + static_cast<int32_t>(rng() % (nbPdf - 1)), -0.5f});
      // The last state of a word has no forward acoustic transition; it leaves through an empty
      // one carrying the word. Labels cycle through 1 to nbVoc - 1, so with nbVoc = 101, words 0
      // and 100 both get label 1.
      if (k + 1 < len)
        acous[s].push_back({s, s + 1, 1 + static_cast<int32_t>(rng() % (nbPdf - 1)), -0.9f});
      else
        empty[s].push_back({s, 2, 1 + w % (nbVoc - 1), 0});
    }
  }
  GkzModel m = in;  // the arrays are copied below: `in` keeps its own
  int32_t nbEmpty = 0, nbTrans = 0;
  // The totals are 503 empty transitions (1 + 2 + 500) and 8002 acoustic ones (501 from silence, 1
  // on the final state, 15 per word), 8505 together.
  for (int32_t s = 0; s < nbStates; ++s) {
    nbEmpty += static_cast<int32_t>(empty[s].size());
    nbTrans += static_cast<int32_t>(empty[s].size() + acous[s].size());
  }
  gkz_reset(&m);
  // The counts must be in place before the allocations below. Those of the network are replaced;
  // the others stay as read, since they also give the lengths of the copies.
  std::memcpy(m.header, in.header, sizeof m.header);
  m.header[2] = nbEmpty;
  m.header[5] = nbStates;
  m.header[6] = nbTrans;
  std::memcpy(m.ext.x, in.ext.x, sizeof m.ext.x);
  m.ext.x[9] = 1;   // one empty state name shared by every state
  m.ext.x[10] = 0;  // no groupings
  // Allocation takes two steps: the number of Gaussians per distribution has to be filled in
  // before gkz_alloc. A failure in either step skips the copying and goes straight to the release.
  bool ok = gkz_alloc_gaus(&m) == 1;
  if (ok) {
    std::memcpy(m.gaussCounts, in.gaussCounts, sizeof(int32_t) * nbPdf);
    ok = gkz_alloc(&m) == 1;
  }
  if (ok) {
    m.modelWord = in.modelWord;
    std::memcpy(m.fileNameWords, in.fileNameWords, sizeof m.fileNameWords);
    std::memcpy(m.fileNameText, in.fileNameText, in.header[11]);
    std::memcpy(m.trainParams, in.trainParams, sizeof m.trainParams);
    std::memcpy(m.norm, in.norm, sizeof m.norm);
    std::memcpy(m.entries, in.entries, sizeof(ModelEntry) * in.header[0]);
    std::memcpy(m.entryText, in.entryText, in.header[12]);
    std::memcpy(m.wordOffsets, in.wordOffsets, sizeof(int32_t) * nbVoc);
    std::memcpy(m.wordText, in.wordText, in.header[13]);
    std::memcpy(m.units, in.units, sizeof(ModelUnit) * in.header[9]);
    std::memcpy(m.unitText, in.unitText, in.header[14]);
    std::memcpy(m.coefStats, in.coefStats, sizeof(ModelCoefStat) * in.header[4]);
    // Each distribution has arrays of its own, whose length is its entry in gaussCounts.
    for (int32_t d = 0; d < nbPdf; ++d) {
      const size_t n = static_cast<size_t>(in.gaussCounts[d]);
      std::memcpy(m.distribs[d].logWeights, in.distribs[d].logWeights, sizeof(float) * n);
      std::memcpy(m.distribs[d].compCounts, in.distribs[d].compCounts, sizeof(int32_t) * n);
      std::memcpy(m.distribs[d].gaussIndex, in.distribs[d].gaussIndex, sizeof(int32_t) * n);
      m.distribs[d].nameOffset = in.distribs[d].nameOffset;
    }
    std::memcpy(m.distribWeights, in.distribWeights, sizeof(int32_t) * nbPdf);
    std::memcpy(m.distribText, in.distribText, in.header[15]);
    // Means and scales hold one value per coefficient for each Gaussian.
    const size_t values = static_cast<size_t>(in.header[4]) * in.header[8];
    std::memcpy(m.means, in.means, sizeof(float) * values);
    std::memcpy(m.scales, in.scales, sizeof(float) * values);
    std::memcpy(m.gaussWords, in.gaussWords, sizeof(int32_t) * in.header[8]);
    std::memcpy(m.gaussWeights, in.gaussWeights, sizeof(int32_t) * in.header[8]);
    std::memcpy(const_cast<int32_t*>(m.ext.convTable), in.ext.convTable,
                sizeof(int32_t) * in.ext.x[11]);
    // The index runs on across both passes, putting empty transitions at 0 to 502 and acoustic
    // ones from 503. Each state's run is contiguous, as its first index and count require;
    // silence, for example, gets 503 to 1003.
    int32_t t = 0;
    for (int pass = 0; pass < 2; ++pass) {
      for (int32_t s = 0; s < nbStates; ++s) {
        const auto& run = pass == 0 ? empty[s] : acous[s];
        (pass == 0 ? m.states[s].firstEmptyTr : m.states[s].firstAcousTr) = t;
        (pass == 0 ? m.states[s].nbEmptyTr : m.states[s].nbAcousTr) =
            static_cast<int32_t>(run.size());
        for (const T& tr : run) {
          m.trans[t] = {tr.from, tr.to, tr.label, tr.score};
          // The increment sits here so that a transition and its weight share the same index.
          m.transWeights[t++] = 50;
        }
      }
    }
    ok = gkz_write(path.c_str(), &m) == 1;
  }
  gkz_free(&m);
  gkz_free(&in);
  return ok;
}

bool WritePrl(const std::string& path, const std::vector<Frames>& utts) {
  PrlFile* h = prl_allo_ent();
  if (h == nullptr) return false;
  // The header is initialised only once the file is open, and a failure of either call skips all
  // writing below.
  bool ok = prl_fopen(h, path.c_str(), "w") == 0 && prl_ini_C10(h) == 0;
  if (ok) {
    PrlEntete* e = h->ent;
    e->nb_enr = static_cast<int16_t>(utts.size());
    for (size_t r = 0; r < utts.size() && ok; ++r) {
      // The first free block is read again for each record, before that record is written.
      e->enr[r].blk = static_cast<uint16_t>(e->blk_libre);
      e->enr[r].val = static_cast<int>(r) + 1;
      // Ten values make a frame, so 3000 values are 300 frames. Any other count returned by the
      // write ends the loop.
      const auto n = static_cast<uint16_t>(utts[r].size() / 10);
      ok = prl_write_enrg(utts[r].data(), static_cast<int16_t>(r), 0, n, h) == n;
    }
    // The header goes last because the loop above fills in the start block and number of every
    // record.
    ok = ok && prl_write_ent(h) == 0;
  }
  // The close comes first in the expression so that it also runs after an earlier failure; its own
  // failure still makes the result false.
  ok = prl_fclose(h) == 0 && ok;
  prl_rel_ent(h);
  return ok;
}

// Library-level decoding of the utterances with the program's defaults;
// milliseconds per frame.
double LibraryMsPerFrame(const std::string& model, const std::vector<Frames>& utts) {
  MkvDsc* m = MkvDscReadFromGkz(model.c_str());
  if (m == nullptr) return 0;
  VitHlst* h = VitHlstAllocMemoryExt(m, 4, 2, 100, 10, 0);
  VitHlstSetHeurEx(h, 30, 0, 2000000);
  uint32_t entry = m->classes[0].entryState;
  uint64_t frames = 0;
  // The clock starts after the model is loaded and the decoder allocated, so the figure covers
  // decoding alone.
  const auto t0 = Clock::now();
  for (const Frames& f : utts) {
    VitHlstNewRecognition(h, 1, &entry);
    CoefVar* cv = VitHlstGetCoefVar(h);
    // Each step passes ten values, and the decoder is fed only when CoefVarNewFrame reports an
    // output.
    for (size_t off = 0; off + 10 <= f.size(); off += 10)
      if (CoefVarNewFrame(cv, &f[off]) != 0) VitHlstNewFramePdfCoef(h, cv->output);
    // The divisor is the number of frames the decoder reports, not the number of frames sent in.
    frames += VitHlstGetResult(h)->nbFrames;
  }
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  VitHlstFreeMemory(h);
  MkvDscFreeMemory(m);
  return frames != 0 ? ms / static_cast<double>(frames) : 0;
}

// Runs quendra (standard input from `in`, summary on standard output) and
// returns the ms/fr of its summary (processor time of the utterances), or a
// negative value on failure.
double ProgramMsPerFrame(const std::vector<std::string>& args, const std::string& in,
                         double& wallSec, std::string& totals) {
  const std::string out = "/tmp/quendra_bench_summary.txt";
  // Text still buffered at the fork would exist in both processes and could be printed twice.
  std::fflush(stdout);
  const auto t0 = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    // The child leaves through _exit, which skips the exit handlers and buffers inherited from the
    // parent. Codes 126 and 127 reach the parent as a failed run.
    if (freopen(in.c_str(), "rb", stdin) == nullptr || freopen(out.c_str(), "w", stdout) == nullptr)
      _exit(126);
    if (freopen("/dev/null", "w", stderr) == nullptr) _exit(126);
    // The pointers refer to strings held by kQuendra and args, which outlive the call; execv needs
    // the closing null.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(kQuendra.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  // Waiting first ensures that the program has ended before its summary is read. The wall time
  // therefore includes process start and model loading.
  waitpid(pid, &status, 0);
  wallSec = std::chrono::duration<double>(Clock::now() - t0).count();
  const std::string text = ReadFile(out);
  std::remove(out.c_str());
  const size_t p = text.find("!  -> Global statistics : ");
  // Death by a signal, a nonzero exit code and a summary without the statistics line all count as
  // failure.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || p == std::string::npos) return -1;
  // If no line feed follows, the length is huge and substr stops at the end of the text.
  totals = text.substr(p, text.find('\n', p) - p);
  // The summary rounds ms/fr to two decimals: recompute it from its
  // seconds and frames.
  int records = 0, frames = 0;
  double seconds = 0;
  // All three numbers must be found, and zero frames is refused before the division. For example,
  // 2.5 s over 1000 frames gives 2.5 ms per frame.
  if (std::sscanf(totals.c_str(), "!  -> Global statistics : %d records, %d frames %lfs", &records,
                  &frames, &seconds) != 3 ||
      frames == 0)
    return -1;
  return seconds * 1000.0 / frames;
}

void Report(const char* name, double program, double library, double wall,
            const std::string& totals) {
  // A frame lasts 10 ms, so 0.05 ms per frame is 200 times real time. Zero or negative inputs
  // print a factor of 0 instead of dividing.
  std::printf("%s\n  %s\n", name, totals.c_str());
  std::printf(
      "  quendra: %.4f ms/fr (%.0fx real time), wall %.2f s; library decoding: %.4f ms/fr (%.0fx); "
      "program/library %.2f\n",
      program, program > 0 ? 10.0 / program : 0.0, wall, library,
      library > 0 ? 10.0 / library : 0.0, library > 0 ? program / library : 0.0);
}

}  // namespace

int main() {
  const std::string chess = kExamples + "/models/chess.gkz";
  const std::string stream = kExamples + "/chess/long.stream";
  // An incomplete build ends with status 0, so it does not count as a failed benchmark.
  if (access(kQuendra.c_str(), X_OK) != 0 || access(stream.c_str(), R_OK) != 0) {
    std::printf("quendra or %s missing (build everything first): nothing to measure\n",
                stream.c_str());
    return 0;
  }
  double wall = 0;
  std::string totals;
  const std::vector<Frames> commands = SplitStream(ReadFile(stream));
  const double lib = LibraryMsPerFrame(chess, commands);
  const double prog = ProgramMsPerFrame({chess, "-InStream", "-OutStream"}, stream, wall, totals);
  Report("chess.gkz, F10 stream of 1000 spoken commands, default beam", prog, lib, wall, totals);

  // The process number in the name keeps the model and PRL files of simultaneous runs apart.
  const std::string dir = "/tmp/quendra_bench." + std::to_string(getpid());
  const std::string loop = dir + "/word_loop.gkz", prl = dir + "/synthetic.f10";
  if (std::system(("mkdir -p '" + dir + "'").c_str()) != 0) return 1;
  // Ten records of 300 frames make 3000 frames, or 30 s of signal.
  const std::vector<Frames> records = SyntheticRecords(10, 300);
  if (!WriteWordLoop(chess, loop) || !WritePrl(prl, records)) {
    std::printf("cannot write the word-loop model or its PRL file into %s\n", dir.c_str());
    return 1;
  }
  const double lib2 = LibraryMsPerFrame(loop, records);
  // The frames come from the PRL file named in the arguments, so standard input is left empty.
  const double prog2 = ProgramMsPerFrame({loop, prl, "-OutStream"}, "/dev/null", wall, totals);
  Report("word loop of 500 words (4004 states), PRL file of 10 records of 300 frames, default beam",
         prog2, lib2, wall, totals);
  // Both decodings read files from this directory, so it is removed only after them.
  std::system(("rm -rf '" + dir + "'").c_str());
  return 0;
}
