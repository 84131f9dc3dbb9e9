// The coding-rule reader of the recognizer (MkvNbRecoLectureCodage) on an
// arbitrary ".cod" text over a small fixed vocabulary. The text is written as
// rules.cod and as inc.cod in the scratch directory, so that "#include" finds
// a file (itself included). Inputs that name device or process files are
// skipped: reading an endless file is not a fault of the reader. Plain
// blank-separated rules over three words are checked against the word
// numbers they must give.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dec/mkv_dsc.h"
#include "fuzz/fuzz_support.h"
#include "quendra/mkv_nb_reco.h"
#include "quendra/mkv_nb_voc.h"
#include "toolkit/smb.h"

namespace {

// Word 0 is the no-word entry; word 5 has an empty name and word 6 repeats
// word 1, as a model may.
const char* kWords[] = {"", "oui", "non", "grand roque", "sil", "", "oui", "\351chec"};
constexpr uint32_t kNbWords = sizeof kWords / sizeof kWords[0];

// For a text of blank-separated "A = B ;" rules over the words oui, non and
// sil only: the word numbers the rules must give (rule order, one step
// each), or an empty result for any other text.
std::vector<uint32_t> expectedWords(const std::string& text) {
  std::vector<std::string> tokens;
  std::istringstream in(text);
  for (std::string t; in >> t;) tokens.push_back(t);
  if (text.find_first_not_of("ouinsl=; \n") != std::string::npos || tokens.size() % 4 != 0)
    return {};
  // Positions in the rules list, and the word each unit holds at first.
  std::map<std::string, uint32_t> pos = {{"oui", 1}, {"non", 2}, {"sil", 4}};
  std::map<std::string, uint32_t> holds = {{"oui", 6}, {"non", 2}, {"sil", 4}};
  for (size_t i = 0; i < tokens.size(); i += 4) {
    if (!pos.count(tokens[i]) || tokens[i + 1] != "=" || !pos.count(tokens[i + 2]) ||
        tokens[i + 3] != ";")
      return {};
    holds[tokens[i]] = pos[tokens[i + 2]];
  }
  std::vector<uint32_t> words(kNbWords);
  for (uint32_t w = 0; w < kNbWords; ++w) words[w] = holds.count(kWords[w]) ? holds[kWords[w]] : w;
  words[5] = 0;  // the empty name is word 0's unit
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const char* bad : {"dev", "proc", "sys", "run"})
    if (text.find(bad) != std::string::npos) return 0;
  const std::string rules = fuzz::scratchPath("rules.cod");
  fuzz::writeFile(rules, data, size);
  fuzz::writeFile(fuzz::scratchPath("inc.cod"), data, size);

  static MkvDsc model = [] {
    MkvDsc m{};
    m.nbWords = kNbWords;
    m.words = kWords;
    return m;
  }();
  MkvNbReco* run = MkvNbRecoAlloc();
  if (run == nullptr) return 0;
  run->mkv = &model;
  std::snprintf(run->modelName, sizeof run->modelName, "%s/m.gkz", fuzz::scratchDir());
  run->options.codage = rules.c_str();
  const unsigned rc = MkvNbRecoLectureCodage(run);
  if (rc == 0) {
    if (run->codList == nullptr) std::abort();
    // Every word the search sees is a word of the model.
    for (uint32_t w = 0; w < kNbWords; ++w)
      if (MkvNbCodeWord(run, w) >= kNbWords) std::abort();
  }
  const std::vector<uint32_t> expected = expectedWords(text);
  if (!expected.empty()) {
    if (rc != 0) std::abort();
    for (uint32_t w = 0; w < kNbWords; ++w)
      if (MkvNbCodeWord(run, w) != expected[w]) std::abort();
  }
  run->options.codage = nullptr;
  MkvNbFree(run);
  return 0;
}
