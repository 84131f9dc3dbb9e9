// gkx2_read on arbitrary bytes (see fuzz_model_file.h for what is checked).
#include "fuzz/fuzz_model_file.h"
#include "speechdata/gkx_data.h"

namespace {

bool HasArrays(const GkxModel& m) {
  return m.entries || m.states || m.trans || m.means || m.ext.stateText;
}

const fuzz::ModelFormat<GkxModel> kGkx{".gkx", gkx2_read, gkx2_write, gkx2_free, HasArrays};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::FuzzModelFile(kGkx, data, size);
}
