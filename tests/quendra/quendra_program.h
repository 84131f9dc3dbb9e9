// Test helpers for the quendra program: the example chess model and spoken
// commands, result-line parsing, and the library-level decoding that the
// program's answers are checked against.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dec/coef_dsc.h"
#include "dec/mkv_dsc.h"
#include "dec/mkv_gkz.h"
#include "dec/vit_hlst.h"
#include "dec/vit_hlst_acc.h"
#include "dec/vit_hlst_res.h"
#include "dec/vit_res.h"
#include "support/run_process.h"

namespace quendratest {

inline const std::string kQuendra = std::string(SPEECH_BIN_DIR) + "/quendra";
inline const std::string kChessModel = std::string(SPEECH_EXAMPLES_DIR) + "/models/chess.gkz";
inline const std::string kChessDir = std::string(SPEECH_EXAMPLES_DIR) + "/chess";

using Frames = std::vector<int16_t>;  // ten coefficients per frame

// The utterances of an F10 stream, split at the end frames.
inline std::vector<Frames> SplitStream(const std::string& bytes) {
  std::vector<Frames> utts(1);
  for (size_t off = 0; off + 20 <= bytes.size(); off += 20) {
    if (bytes.compare(off, 20, std::string(20, '\xff')) == 0) {
      utts.emplace_back();
      continue;
    }
    int16_t f[10];
    std::memcpy(f, bytes.data() + off, 20);
    utts.back().insert(utts.back().end(), f, f + 10);
  }
  if (utts.back().empty()) utts.pop_back();
  return utts;
}

inline std::vector<Frames> ChessCommands() {
  return SplitStream(testsupport::ReadFile(kChessDir + "/commands.stream"));
}

inline std::string Bytes(const Frames& f) {
  return std::string(reinterpret_cast<const char*>(f.data()), f.size() * 2);
}

inline std::string StreamOf(const std::vector<Frames>& utts) {
  std::string s;
  for (const Frames& f : utts) s += Bytes(f) + std::string(20, '\xff');
  return s;
}

// A BDL record line followed by the utterance's frames inline (host order is
// little-endian on the machines this runs on; the "si" type says so).
inline std::string InlineRecord(const std::string& fields, const Frames& f) {
  const std::string b = Bytes(f);
  return "Src=si.inl ; Type=c10.r10 ; " + fields + "\n!INL: " + std::to_string(b.size()) + "\n" +
         b + "!INL: 0\n";
}

// What the decoder answers for an utterance, decoded at library level with
// the program's default settings (beam 30, blocks of 4 frames, every class).
struct Decoded {
  std::string words;  // names separated by blanks
  int32_t score = 0, gscore = 0;
  uint32_t frames = 0;
  std::vector<uint32_t> wordFrames;
  std::vector<int32_t> wordScores;
};

// `select` (frame numbers from 1, empty for all) chooses the frames decoded;
// `mask` asks the word-end frames and scores.
// `any` takes the best state when the final one is not active.
inline Decoded LibraryDecode(const Frames& frames, const std::vector<int>& select = {},
                             bool mask = false, bool any = false) {
  Decoded d;
  MkvDsc* m = MkvDscReadFromGkz(kChessModel.c_str());
  if (m == nullptr) return d;
  VitHlst* h = VitHlstAllocMemoryExt(m, 4, 2, 100, 10, 0);
  VitHlstSetHeurEx(h, 30, 0, 2000000);
  VitHlstSetMskNumMot(h, mask ? 1 : 0);
  std::vector<uint32_t> entries;
  for (uint32_t c = 0; c < m->nbClasses; ++c) entries.push_back(m->classes[c].entryState);
  VitHlstNewRecognition(h, static_cast<uint32_t>(entries.size()), entries.data());
  CoefVar* cv = VitHlstGetCoefVar(h);
  int k = 0;
  for (size_t off = 0; off + 10 <= frames.size(); off += 10) {
    if (CoefVarNewFrame(cv, &frames[off]) == 0) continue;
    ++k;
    bool take = select.empty();
    for (int s : select) take = take || s == k;
    if (take) VitHlstNewFramePdfCoef(h, cv->output);
  }
  VitResult* r = any ? VitHlstGetAnyResult(h) : VitHlstGetResult(h);
  for (int32_t i = 0; i < r->nbWords; ++i) {
    d.words += (i ? " " : "") + std::string(r->wordNames[i]);
    if (mask) {
      d.wordFrames.push_back(r->wordFrames[i]);
      d.wordScores.push_back(r->wordScores[i]);
    }
  }
  d.score = r->score;
  d.gscore = r->score + r->constSum;
  d.frames = r->nbFrames;
  VitHlstFreeMemory(h);
  MkvDscFreeMemory(m);
  return d;
}

// The lines of a text.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> v;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    v.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return v;
}

// Lines holding a solution (a Sol field).
inline std::vector<std::string> SolutionLines(const std::string& text) {
  std::vector<std::string> v;
  for (const std::string& l : Lines(text))
    if (l.find(" Sol=") != std::string::npos) v.push_back(l);
  return v;
}

// The value of field `name` in a result line: the text between "name=" and
// " ;", without the double quotes of a quoted value; "" when absent.
inline std::string Field(const std::string& line, const std::string& name) {
  const size_t p = line.find(" " + name + "=");
  if (p == std::string::npos) return "";
  size_t v = p + name.size() + 2;
  if (line[v] == '"') {
    const size_t e = line.find('"', v + 1);
    return line.substr(v + 1, e - v - 1);
  }
  const size_t e = line.find(" ;", v);
  std::string s = line.substr(v, e - v);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

inline size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

}  // namespace quendratest
