// gkz_read on arbitrary bytes (see fuzz_model_file.h for what is checked).
#include "fuzz/fuzz_model_file.h"
#include "speechdata/gkz_data.h"

namespace {

bool HasArrays(const GkzModel& m) {
  return m.entries || m.states || m.trans || m.means || m.distribs || m.gaussCounts ||
         m.ext.stateText;
}

const fuzz::ModelFormat<GkzModel> kGkz{".gkz", gkz_read, gkz_write, gkz_free, HasArrays};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::FuzzModelFile(kGkz, data, size);
}
