// Writes spoken chess commands for the chess model:
//   make_chess_speech <chess.gkz> <output directory>
// Each command is a run of frames that walks the word's states in order,
// each state held for a few frames at the mean of the strongest Gaussian of
// its distribution, between stretches of silence. Outputs:
//   commands.bdl     BDL list, frames inline, with the "! HeadN" comment line
//                    after each command and a final "! Acquisition_arretee"
//   commands.stream  the same commands as an F10 frame stream (host order,
//                    an end frame of ten 0xFFFF values after each command)
//   commands.f10     PRL file, one record per command (named after its words)
//   commands.txt     the commands, one a line, in order
//   long.stream      an F10 stream of 1000 commands (the list, repeated)
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "speechdata/gkz_data.h"
#include "speechdata/prl_sub.h"

namespace {

constexpr int kCoefs = 10;
constexpr int kFramesPerState = 3;
constexpr int kSilenceFrames = 8;
constexpr int kPauseFrames = 4;  // silence between two words of a command

struct Command {
  std::vector<const char*> words;  // model words (ISO 8859-1)
  const char* head;                // head token relayed after it
};

const Command kCommands[] = {
    {{"roquer"}, "Head3"},        {{"pose"}, "Head1"},   {{"\351chec"}, "Head5"},
    {{"prend", "tour"}, "Head2"}, {{"click"}, "Head6"},  {{"s\351lectionne"}, "Head4"},
    {{"l\342che"}, "Head7"},      {{"tivrak"}, "Head8"},
};

// The words of a command with a blank between them.
std::string Sentence(const Command& c) {
  std::string s;
  for (const char* w : c.words) s += (s.empty() ? "" : " ") + std::string(w);
  return s;
}

using Frames = std::vector<int16_t>;

// Frame of the strongest component of distribution d.
void AppendDistribFrames(const GkzModel& m, int32_t d, int count, Frames& out) {
  const GkzDistrib& dist = m.distribs[d];
  int best = 0;
  for (int i = 1; i < m.gaussCounts[d]; ++i)
    if (dist.logWeights[i] > dist.logWeights[best]) best = i;
  const float* mean = m.means + static_cast<size_t>(dist.gaussIndex[best]) * kCoefs;
  for (int f = 0; f < count; ++f)
    for (int c = 0; c < kCoefs; ++c) out.push_back(static_cast<int16_t>(mean[c]));
}

// Word number of a name, 0 when the model has no such word.
int32_t FindWord(const GkzModel& m, const char* name) {
  for (int32_t w = 1; w < m.header[10]; ++w)
    if (std::string(m.wordText + m.wordOffsets[w]) == name) return w;
  return 0;
}

// The states of word w, first to last: from the state whose empty transition
// carries w, back along the forward acoustic transitions to the silence.
std::vector<int32_t> WordStates(const GkzModel& m, int32_t w) {
  const int32_t nbEmpty = m.header[2], nbTrans = m.header[6];
  int32_t last = -1;
  for (int32_t t = 0; t < nbEmpty; ++t)
    if (m.trans[t].label == w) last = m.trans[t].fromState;
  std::vector<int32_t> states;
  for (int32_t s = last; s > 1;) {
    states.insert(states.begin(), s);
    int32_t prev = -1;
    for (int32_t t = nbEmpty; t < nbTrans; ++t)
      if (m.trans[t].toState == s && m.trans[t].fromState != s) prev = m.trans[t].fromState;
    s = prev;
  }
  return states;
}

// Distribution of the self-loop of state s.
int32_t StateDistrib(const GkzModel& m, int32_t s) {
  for (int32_t t = m.header[2]; t < m.header[6]; ++t)
    if (m.trans[t].fromState == s && m.trans[t].toState == s) return m.trans[t].label;
  return 0;
}

Frames CommandFrames(const GkzModel& m, const Command& c) {
  Frames f;
  AppendDistribFrames(m, 0, kSilenceFrames, f);
  for (size_t i = 0; i < c.words.size(); ++i) {
    if (i > 0) AppendDistribFrames(m, 0, kPauseFrames, f);
    for (int32_t s : WordStates(m, FindWord(m, c.words[i])))
      AppendDistribFrames(m, StateDistrib(m, s), kFramesPerState, f);
  }
  AppendDistribFrames(m, 0, kSilenceFrames, f);
  return f;
}

std::string Bytes(const Frames& f) {
  return std::string(reinterpret_cast<const char*>(f.data()), f.size() * sizeof(int16_t));
}

const std::string kEndFrame(kCoefs * 2, '\xff');

// Least significant byte first, the "si" order of the inline blocks.
std::string LittleEndian(const Frames& f) {
  std::string s;
  for (int16_t x : f) {
    const auto u = static_cast<uint16_t>(x);
    s += static_cast<char>(u & 0xff);
    s += static_cast<char>(u >> 8);
  }
  return s;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

bool WritePrl(const std::string& path, const std::vector<Frames>& utts) {
  PrlFile* h = prl_allo_ent();
  if (h == nullptr) return false;
  bool ok = prl_fopen(h, path.c_str(), "w") == 0 && prl_ini_C10(h) == 0;
  if (ok) {
    PrlEntete* e = h->ent;
    e->auteur = prl_add_str(h, "make_chess_speech");
    e->nb_enr = static_cast<int16_t>(utts.size());
    for (size_t r = 0; r < utts.size() && ok; ++r) {
      PrlRecord& rec = e->enr[r];
      rec.blk = static_cast<uint16_t>(e->blk_libre);
      rec.nom = prl_add_str(h, Sentence(kCommands[r]).c_str());
      rec.val = static_cast<int>(r) + 1;
      const auto n = static_cast<uint16_t>(utts[r].size() / kCoefs);
      ok = prl_write_enrg(utts[r].data(), static_cast<int16_t>(r), 0, n, h) == n;
    }
    ok = ok && prl_write_ent(h) == 0;
  }
  ok = prl_fclose(h) == 0 && ok;
  prl_rel_ent(h);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_chess_speech <chess.gkz> <output directory>\n");
    return 2;
  }
  GkzModel m{};
  if (gkz_read(argv[1], &m) != 1) {
    std::fprintf(stderr, "make_chess_speech: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string dir = std::string(argv[2]) + "/";
  std::vector<Frames> utts;
  std::string list =
      "! Spoken chess commands, frames inline\n"
      "!EXP: Src=si.inl ; Type=c10.r10 ;\n";
  std::string stream, text;
  int num = 1;
  for (const Command& c : kCommands) {
    for (const char* w : c.words) {
      if (FindWord(m, w) == 0) {
        std::fprintf(stderr, "make_chess_speech: no word '%s' in %s\n", w, argv[1]);
        gkz_free(&m);
        return 1;
      }
    }
    utts.push_back(CommandFrames(m, c));
    const std::string block = LittleEndian(utts.back());
    list += "Num=" + std::to_string(num++) + " ;\n";
    list += "!INL: " + std::to_string(block.size()) + "\n" + block + "!INL: 0\n";
    list += std::string("! ") + c.head + "\n";
    stream += Bytes(utts.back()) + kEndFrame;
    text += Sentence(c) + "\n";
  }
  list += "! Acquisition_arretee\n";
  gkz_free(&m);

  std::string longStream;
  for (int i = 0; i < 1000; ++i) longStream += Bytes(utts[i % utts.size()]) + kEndFrame;

  const bool ok =
      WriteFile(dir + "commands.bdl", list) && WriteFile(dir + "commands.stream", stream) &&
      WriteFile(dir + "commands.txt", text) && WriteFile(dir + "long.stream", longStream) &&
      WritePrl(dir + "commands.f10", utts);
  if (!ok) {
    std::fprintf(stderr, "make_chess_speech: cannot write into %s\n", argv[2]);
    return 1;
  }
  return 0;
}
