// The coding-rule reader of the recognizer (MkvNbRecoLectureCodage) on an
// arbitrary ".cod" text over a small fixed vocabulary. The text is written as
// rules.cod and as inc.cod in the scratch directory, so that "#include" finds
// a file (itself included). Inputs that name device or process files are
// skipped: reading an endless file is not a fault of the reader.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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
  run->options.codage = nullptr;
  MkvNbFree(run);
  return 0;
}
