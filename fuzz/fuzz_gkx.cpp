// gkx2_read on arbitrary bytes. A failed read keeps no arrays; a file that reads
// has a conversion table and (unless its header is ambiguous) writes, reads
// back and writes again to the same header and the same bytes. The reader ends
// the program with status 3, by design, when it needs the default conversion
// and H4 is not 8: any other ending is a fault.
#include <cstdio>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "speechdata/gkx_data.h"

namespace {

std::vector<uint8_t> fileBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) std::abort();
  for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(uint8_t(c));
  std::fclose(f);
  return bytes;
}

// Written, read back and written again, a record gives the same bytes.
void roundTrip(const GkxModel& m) {
  // A host-order header whose H4 exceeds 255 may read back reversed (the
  // format's byte-order probe cannot tell): no round trip for those.
  if (m.header[4] > 255) return;
  const std::string once = fuzz::scratchPath("once.gkx");
  const std::string twice = fuzz::scratchPath("twice.gkx");
  GkxModel copy = m;
  if (gkx2_write(once.c_str(), &copy) != 1) return;
  GkxModel b{};
  if (gkx2_read(once.c_str(), &b) != 1) std::abort();
  if (std::memcmp(m.header, b.header, sizeof m.header) != 0) std::abort();
  if (std::memcmp(m.ext.x, b.ext.x, sizeof m.ext.x) != 0) std::abort();
  if (b.swapped != 0) std::abort();
  if (gkx2_write(twice.c_str(), &b) != 1) std::abort();
  if (fileBytes(once) != fileBytes(twice)) std::abort();
  gkx2_free(&b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::scratchPath("in.gkx");
  fuzz::writeFile(path, data, size);
  GkxModel m{};
  int ok = 0;
  try {
    ok = gkx2_read(path.c_str(), &m);
  } catch (const fuzz::ProgramExit& e) {
    if (e.status != 3 || fuzz::modelHeaderH4(data, size) == 8) std::abort();
    gkx2_free(&m);
    return 0;
  }
  if (ok != 1) {
    if (m.entries || m.states || m.trans || m.means || m.ext.stateText) std::abort();
    return 0;
  }
  if (m.ext.convTable == nullptr) std::abort();
  roundTrip(m);
  gkx2_free(&m);
  return 0;
}
