// MkvDscReadFromGkz on arbitrary bytes: a descriptor or null, never a crash.
// A descriptor that comes back must hold together (fuzz_mkv_check.h). Inputs
// on which the file reader ends the program (status 3, see fuzz_gkz.cpp) are
// found with a plain read first, since the conversion's own record would
// not be released on that way out.
#include "dec/mkv_gkz.h"
#include "fuzz/fuzz_mkv_check.h"
#include "fuzz/fuzz_support.h"
#include "speechdata/gkz_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::scratchPath("in.gkz");
  fuzz::writeFile(path, data, size);
  if (fuzz::modelHeaderH4(data, size) != 8) {
    GkzModel m{};
    try {
      gkz_read(path.c_str(), &m);
    } catch (const fuzz::ProgramExit&) {
      gkz_free(&m);
      return 0;
    }
    gkz_free(&m);
  }
  MkvDsc* dsc = MkvDscReadFromGkz(path.c_str());
  fuzz::checkDescriptor(dsc);
  MkvDscFreeMemory(dsc);
  return 0;
}
