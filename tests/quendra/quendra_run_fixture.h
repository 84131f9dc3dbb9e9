// Test helper: a run record over a tiny hand-built model (named words, one
// with a blank and one with an empty name, four syntactic classes) with a
// real decoder, writing its result stream into a temporary file.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dec/mkv_dsc.h"
#include "dec/vit_etsynt.h"
#include "dec/vit_hlst.h"
#include "dec/vit_test_models.h"
#include "quendra/mkv_nb_options.h"
#include "quendra/mkv_nb_reco.h"
#include "quendra/mkv_nb_stats.h"

namespace quendratest {

// Words of the model: 0 the no-word entry, 2 holds a blank, 5 has no name.
inline const std::vector<std::string> kWords = {"", "roquer", "grand roque", "pose", "sil", ""};

// Transitions: the empty ones come first (0: 0->1 roquer, 1: 1->2 "grand
// roque", 2: 2->3 no word, 3: 1->3 sil, 4: 2->1 unnamed word 5), then the
// acoustic ones (5: 0->0 pdf 0, 6: 1->1 pdf 1, 7: 2->2 pdf 2).
inline MkvDsc* BuildNamedModel() {
  using vittest::Tr;
  std::vector<Tr> trs = {
      {0, 1, 1, -1, true}, {1, 2, 2, -2, true},  {1, 3, 4, -3, true},  {2, 3, 0, -4, true},
      {2, 1, 5, -5, true}, {0, 0, 0, -6, false}, {1, 1, 1, -7, false}, {2, 2, 2, -8, false},
  };
  MkvDsc* m = vittest::BuildModel(4, trs, 3, static_cast<uint32_t>(kWords.size()));
  std::string text;
  std::vector<size_t> offs;
  for (const std::string& w : kWords) {
    offs.push_back(text.size());
    text += w;
    text.push_back('\0');
  }
  std::free(m->wordText);
  m->wordText = vittest::Calloc<char>(text.size());
  std::memcpy(m->wordText, text.data(), text.size());
  m->wordTextSize = static_cast<uint32_t>(text.size());
  for (size_t w = 0; w < kWords.size(); ++w) m->words[w] = m->wordText + offs[w];

  static const char classText[] = "NOM_A\0NOMB\0VERBE\0ADJ";
  m->classTextSize = sizeof(classText);
  m->classText = vittest::Calloc<char>(sizeof(classText));
  std::memcpy(m->classText, classText, sizeof(classText));
  m->nbClasses = 4;
  m->classes = vittest::Calloc<MkvClasSynt>(4);
  const uint32_t entries[4] = {1, 2, 3, 0};
  const char* p = m->classText;
  for (int c = 0; c < 4; ++c) {
    m->classes[c] = {p, entries[c]};
    p += std::strlen(p) + 1;
  }
  return m;
}

// A run record with the model, a decoder and its default options; the
// result stream goes to a temporary file read back by Output().
class RunFixture {
 public:
  RunFixture() {
    run = MkvNbRecoAlloc();
    MkvNbRecoInitOptions(&run->options);
    run->options.aller = 0;  // as the one-best simplification leaves a default run
    MkvNbRecoInitStats(&run->runStats);
    run->mkv = BuildNamedModel();
    run->vit = VitHlstAllocMemoryExt(run->mkv, 4, 2, 100, 10, 0);
    std::snprintf(run->modelName, sizeof run->modelName, "/m/chess.gkz");
    std::snprintf(run->dataName, sizeof run->dataName, "/d/a.f10");
    run->sol.number = -1;
    run->sol.capacity = MKV_NB_MAX_WORDS;
    run->sol.words = run->solWords;
    run->dropFrames = -1;
    out_ = std::tmpfile();
    run->out = out_;
  }
  ~RunFixture() {
    if (out_ != nullptr) std::fclose(out_);
    VitHlstFreeMemory(run->vit);
    VitEtSyntFreeMemory(run->etSynt);
    MkvDscFreeMemory(run->mkv);
    MkvNbFree(run);
  }
  RunFixture(const RunFixture&) = delete;
  RunFixture& operator=(const RunFixture&) = delete;

  // Everything written to the result stream so far.
  std::string Output() {
    std::fflush(out_);
    std::string text;
    std::rewind(out_);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, out_)) > 0) text.append(buf, n);
    std::fseek(out_, 0, SEEK_END);
    return text;
  }

  // Sets the solution record: number, score, offset and words.
  void SetSol(int32_t number, int32_t score, int32_t offset, const std::vector<uint32_t>& words) {
    run->sol.number = number;
    run->sol.score = score;
    run->sol.scoreOffset = offset;
    run->sol.nbWords = static_cast<int32_t>(words.size());
    for (size_t i = 0; i < words.size(); ++i) run->solWords[i] = words[i];
  }

  MkvNbReco* run = nullptr;

 private:
  FILE* out_ = nullptr;
};

}  // namespace quendratest
