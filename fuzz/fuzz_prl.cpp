// prl_fopen in mode "r" on arbitrary bytes, then frame reads of every record
// (whole, from the last frame on, past the end, out of range, a negative
// count), the marker
// names and the dumps that follow the file's string offsets.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "speechdata/prl_sub.h"

namespace {

// Reads n frames of record r from frame f into a buffer sized for exactly
// n frames, so that a reader writing past what it was asked for is caught.
// The file's bytes, for comparing what a read delivers.
const uint8_t* g_file;
size_t g_fileSize;

void readFrames(PrlFile* h, int16_t r, uint16_t f, int16_t n) {
  const bool markers = h->ent->typ_fic == PRL_TYPE_MARKERS;
  const int bpf = markers ? PRL_MARKER_SLOT : h->ent->nb_oct_trame;
  const size_t bytes = n > 0 && bpf > 0 ? size_t(n) * size_t(bpf) : 1;
  std::vector<unsigned char> buf(bytes);
  const int32_t got = prl_read_enrg(buf.data(), r, f, n, h);
  if (got < -1 || got > (n > 0 ? n : 0)) std::abort();
  // A file in host order delivers its frames as stored, from byte
  // block * 512 + offset + f * bytes per frame.
  if (got > 0 && !h->swap && !markers) {
    const PrlRecord& rec = h->ent->enr[r];
    const long long pos = (long long)rec.blk * PRL_BLOCK + rec.off + (long long)f * bpf;
    const size_t len = size_t(got) * size_t(bpf);
    if (pos < 0 || size_t(pos) + len > g_fileSize) std::abort();
    if (std::memcmp(buf.data(), g_file + pos, len) != 0) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::scratchPath("in.prl");
  fuzz::writeFile(path, data, size);
  g_file = data;
  g_fileSize = size;
  PrlFile* h = prl_allo_ent();
  if (h == nullptr) return 0;
  const int32_t err = prl_fopen(h, path.c_str(), "r");
  if (err == PRL_ERR_UNKNOWN_TYPE || err == PRL_ERR_FOPEN) {
    if (h->fp != nullptr) std::abort();  // these failures leave no stream
  }
  if (err == 0) {
    const int nb = h->ent->nb_enr;
    for (int r = -1; r <= (nb < PRL_MAX_RECORDS ? nb : PRL_MAX_RECORDS); ++r) {
      const int frames = r >= 0 && r < PRL_MAX_RECORDS ? h->ent->enr[r].nb_trames : 0;
      // At most about 64 KB a read, so that a run stays quick.
      const int bpf =
          h->ent->nb_oct_trame > PRL_MARKER_SLOT ? h->ent->nb_oct_trame : PRL_MARKER_SLOT;
      const int cap = 65536 / bpf < 200 ? 65536 / bpf : 200;
      const int16_t some = static_cast<int16_t>(frames < cap ? frames : cap);
      readFrames(h, static_cast<int16_t>(r), 0, some);
      readFrames(h, static_cast<int16_t>(r), 0, static_cast<int16_t>(some + 3));
      if (frames > 0) readFrames(h, static_cast<int16_t>(r), static_cast<uint16_t>(frames - 1), 1);
      readFrames(h, static_cast<int16_t>(r), static_cast<uint16_t>(frames), 1);
      readFrames(h, static_cast<int16_t>(r), 0, -1);
    }
    std::free(prl_read_noms_mrq(h));
    static std::FILE* null = std::fopen("/dev/null", "w");
    prl_dump_ent(null, h);
    prl_dump_nom_enr(null, h);
    prl_dump_erreur(null, h);
  }
  prl_fclose(h);
  prl_rel_ent(h);
  return 0;
}
