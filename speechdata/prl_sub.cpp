/*
 * Reads, builds, edits and copies block-structured speech files: a header, an optional transcoding
 * table, an area of NUL-terminated strings, and records made of fixed-size frames. A handle from
 * prl_allo_ent is filled either by prl_fopen in a read mode, which loads header, strings and
 * table, or by one of the prl_ini functions for a new file. Header fields name strings by offset
 * and place the areas by block number; blk_libre is the next free block, and both prl_write_enrg
 * and a moved string area advance it. Adding strings or frames changes the header in memory only,
 * so prl_write_ent has to come after them. A header read in the other byte order is converted at
 * once, and the swap flag then tells the frame and table readers to convert too.
 */
#include "speechdata/prl_sub.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "speechdata/internal/prl_sub_internal.h"

// Each code list ends with 0 and is paired by index with the label list below it, which has one
// extra label for the terminator. A new code needs its label at the same index, or every later
// code prints the wrong text.
const uint16_t agr_typ_fic[] = {0x111, 0x112, 0x121, 0x131, 0x211, 0x212, 0x221, 0x300, 0};
const char* const dmp_typ_fic[] = {
    "signal cofidec loi_A", "signal cofidec loi_mu", "signal lineaire",
    "signal code G721",     "coef. entiers 16b",     "coef. entiers 32b",
    "coef. reels 32b",      "Marqueurs segments",    "????"};
const int32_t agr_err[] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 0};
const char* const dmp_err[] = {"FOPEN",          "FREAD",        "FSEEK",       "FWRITE",
                               "FCLOSE",         "UNKNOWN_TYPE", "HEADER_SIZE", "STRING_SIZE",
                               "TRANSCODE_SIZE", "CMD",          "????"};
const uint16_t agr_typ_enr[] = {256, 512, 769, 770, 771, 1025, 1026, 1027, 1028, 0};
const char* const dmp_typ_enr[] = {"en direct",
                                   "par le RNIS",
                                   "par un PABX",
                                   "en local",
                                   "en interurbain",
                                   "mobile a l'arret",
                                   "mobile en roulant",
                                   "mobile a l'interieur",
                                   "mobile a l'exterieur",
                                   "????"};
const uint16_t agr_typ_poste[] = {257, 258, 272, 273, 288, 0};
const char* const dmp_typ_poste[] = {"K47", "M52", "GSM", "GSM main libre", "Zelpo", "????"};
// Indexed directly by the header value, with no code list, so the printing functions check the
// range themselves.
const char* const dmp_typ_carte[] = {"????", "KOV50", "KOV20"};
const char* const dmp_sexe[] = {"????", "masculin", "feminin", "enfant"};

namespace {

// The string area starts at 3072 bytes, and prl_add_str or read_strings enlarge it. The
// transcoding buffer keeps its 512 bytes, which is exactly 256 values of 16 bits, one per possible
// 8-bit code.
constexpr int kInitialStrSize = 3072;
constexpr int kTransSize = 512;
// Largest string capacity in whole blocks that a signed 16-bit size holds.
constexpr int kMaxStrSize = (INT16_MAX / PRL_BLOCK) * PRL_BLOCK;
constexpr size_t kTempSize = 4096;

// Transfer buffer of prl_cpy_fic.
unsigned char temp[kTempSize];

// Linear search in a code list ended by 0: the index of the code, or of
// the terminator (whose label is "????").
template <class T>
int code_index(const T* codes, T code) {
  // A code of 0 also stops at the terminator, since the first test ends the loop there; the index
  // is therefore valid in the label list whatever the code.
  int i = 0;
  while (codes[i] != 0 && codes[i] != code) ++i;
  return i;
}

bool known_type(uint16_t code) {
  return code != 0 && agr_typ_fic[code_index(agr_typ_fic, code)] != 0;
}

uint16_t bswap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
uint32_t bswap32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
}

// visit_entete picks one of these overloads by field type. A header field of another type does not
// compile until it gets its own overload, so it cannot be left unswapped unnoticed.
void swap_field(uint16_t& v) { v = bswap16(v); }
void swap_field(int16_t& v) { v = static_cast<int16_t>(bswap16(static_cast<uint16_t>(v))); }
void swap_field(int32_t& v) { v = static_cast<int32_t>(bswap32(static_cast<uint32_t>(v))); }

// Calls f on every field of the header in file order; the sizes of the
// fields add up to the 1024 bytes of the file form.
template <class E, class F>
void visit_entete(E& e, F&& f) {
  // This order is the file format. Swapping, packing and unpacking all go through this one list,
  // so padding in the structure does not reach the disk, but moving, adding or dropping a field
  // here shifts everything after it in existing files.
  f(e.typ_fic);
  f(e.res02);
  f(e.lab_typ);
  f(e.nb_blk_ent);
  f(e.blk_transcod);
  f(e.nb_blk_transcod);
  f(e.blk_str);
  f(e.nb_blk_str);
  f(e.blk_mrq);
  f(e.nb_blk_mrq);
  f(e.blk_libre);
  f(e.lg_str);
  for (auto& w : e.res24) f(w);
  f(e.nb_enr);
  f(e.date_acq);
  f(e.ref_acq);
  f(e.sexe);
  f(e.accent);
  f(e.age);
  f(e.dept);
  f(e.pays);
  f(e.ville);
  f(e.typ_enr);
  f(e.typ_poste);
  f(e.carte);
  f(e.gain);
  for (auto& w : e.res66) f(w);
  f(e.date_cre);
  f(e.auteur);
  f(e.str90);
  f(e.str92);
  f(e.freq);
  f(e.nb_bits);
  f(e.res98);
  f(e.res100);
  f(e.fenetre);
  f(e.pas);
  f(e.res106);
  f(e.res108);
  f(e.nb_coef);
  f(e.nb_oct_trame);
  f(e.res114);
  for (auto& w : e.res118) f(w);
  for (auto& r : e.enr) {
    f(r.blk);
    f(r.off);
    f(r.nb_trames);
    f(r.nom);
    f(r.str2);
    f(r.val);
  }
}

// Bounds-checked reader of fixed-width integers in host byte order; a value
// past the end reads as 0.
class ByteReader {
 public:
  ByteReader(const unsigned char* p, size_t n) : p_(p), n_(n) {}
  template <class T>
  void get(T& v) {
    v = 0;
    // pos_ does not exceed n_, so the subtraction cannot wrap. The copy goes through memcpy
    // because a field may start at an address that is not aligned for its type.
    if (n_ - pos_ < sizeof(T)) return;
    memcpy(&v, p_ + pos_, sizeof(T));
    pos_ += sizeof(T);
  }

 private:
  const unsigned char* p_;
  size_t n_;
  size_t pos_ = 0;
};

// Bounds-checked writer of fixed-width integers in host byte order.
class ByteWriter {
 public:
  ByteWriter(unsigned char* p, size_t n) : p_(p), n_(n) {}
  template <class T>
  void put(T v) {
    // A value that does not fit is dropped whole and the position stays, so the output is never
    // overrun.
    if (n_ - pos_ < sizeof(T)) return;
    memcpy(p_ + pos_, &v, sizeof(T));
    pos_ += sizeof(T);
  }

 private:
  unsigned char* p_;
  size_t n_;
  size_t pos_ = 0;
};

// Size of the open file in bytes, -1 when it is not a regular file.
long long file_size(FILE* fp) {
  struct stat st {};
  // Pipes and devices have no usable size; the -1 turns the block checks off and leaves detection
  // of a short file to fread.
  if (fstat(fileno(fp), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<long long>(st.st_size);
}

bool seek_to(FILE* fp, long long pos) {
  if (pos < 0) return false;
  return fseeko(fp, static_cast<off_t>(pos), SEEK_SET) == 0;
}

// True when blocks [blk, blk + nb) lie inside a file of size bytes (size -1:
// unknown, accepted).
bool blocks_in_file(long long size, int blk, int nb) {
  if (nb <= 0 || size < 0) return true;
  // The sum is widened before the multiplication so large block numbers cannot overflow. With
  // 512-byte blocks and a 4096-byte file, blocks 6 and 7 are accepted (8 * 512 = 4096), while two
  // blocks from 7 are refused.
  return blk >= 0 && (static_cast<long long>(blk) + nb) * PRL_BLOCK <= size;
}

// Loops and range checks over enr use this clamped count, so a wrong nb_enr in memory cannot lead
// outside the record array.
int record_count(const PrlFile* h) { return std::clamp<int>(h->ent->nb_enr, 0, PRL_MAX_RECORDS); }

// Replaces the string buffer by one of cap bytes (plus the terminating
// guard byte), keeping its content; false when it cannot be allocated.
bool resize_strings(PrlFile* h, int cap) {
  // The result goes to a separate pointer because a failed realloc leaves the old buffer
  // allocated, and h->str must go on owning it.
  char* p = static_cast<char*>(realloc(h->str, static_cast<size_t>(cap) + 1));
  if (!p) return false;
  // realloc does not clear the added bytes. They are zeroed because the whole buffer, not just its
  // used part, is written to the file. Callers keep cap at or below kMaxStrSize so that it fits
  // the 16-bit strSize.
  if (cap > h->strSize) memset(p + h->strSize, 0, static_cast<size_t>(cap - h->strSize) + 1);
  p[cap] = 0;
  h->str = p;
  h->strSize = static_cast<int16_t>(cap);
  return true;
}

int str_blocks(const PrlFile* h) { return (h->strSize + PRL_BLOCK - 1) / PRL_BLOCK; }

// Moves the string area to the next free block when the buffer outgrew the
// area's blocks.
void relocate_strings(PrlFile* h) {
  PrlEntete* e = h->ent;
  int need = str_blocks(h);
  // Growing in place would overwrite whatever follows the old area, so the strings go to the end
  // of the file and the old blocks are left unused. With 512-byte blocks, a buffer grown from 3072
  // to 4096 bytes needs 8 blocks instead of 6; if blk_libre is 40, the area moves to 40 and
  // blk_libre becomes 48.
  if (need > e->nb_blk_str) {
    e->blk_str = e->blk_libre;
    e->nb_blk_str = static_cast<int16_t>(need);
    e->blk_libre = static_cast<int16_t>(e->blk_libre + need);
  }
}

// Writes nb blocks at block blk from buf (of len bytes), padding with zeros.
bool write_blocks(FILE* fp, int blk, int nb, const void* buf, size_t len) {
  if (nb < 0 || !seek_to(fp, static_cast<long long>(blk) * PRL_BLOCK)) return false;
  size_t total = static_cast<size_t>(nb) * PRL_BLOCK;
  // A buffer longer than the blocks is cut and a shorter one is completed with zeros, so exactly
  // nb blocks are written. With nb = 0 only the seek takes place.
  size_t from_buf = std::min(len, total);
  if (from_buf && fwrite(buf, 1, from_buf, fp) != from_buf) return false;
  static const unsigned char zeros[PRL_BLOCK] = {};
  for (size_t left = total - from_buf; left > 0;) {
    size_t k = std::min(left, sizeof zeros);
    if (fwrite(zeros, 1, k, fp) != k) return false;
    left -= k;
  }
  return true;
}

// Returns the code it stores, so a caller can record an error and return it in one statement.
int32_t set_err(PrlFile* h, int32_t code) {
  h->err = code;
  return code;
}

// Ends a failed read open: the stream is closed so that the handle is not
// taken for an open file; the name stays.
int32_t fail_open(PrlFile* h, int32_t code) {
  if (h->fp) fclose(h->fp);
  h->fp = nullptr;
  return set_err(h, code);
}

// Loads the string area named by the header, enlarging the buffer when needed. The block count is
// checked against kMaxStrSize first, which keeps the byte count small enough for strSize. The
// strings are bytes and need no conversion in a swapped file.
int32_t read_strings(PrlFile* h, long long size) {
  PrlEntete* e = h->ent;
  int nb = e->nb_blk_str;
  if (nb < 0) return PRL_ERR_FREAD;
  if (nb > kMaxStrSize / PRL_BLOCK) return PRL_ERR_STRING_SIZE;
  int bytes = nb * PRL_BLOCK;
  if (bytes > h->strSize && !resize_strings(h, bytes)) return PRL_ERR_STRING_SIZE;
  if (!blocks_in_file(size, e->blk_str, nb)) return PRL_ERR_FREAD;
  if (nb > 0) {
    if (!seek_to(h->fp, static_cast<long long>(e->blk_str) * PRL_BLOCK)) return PRL_ERR_FSEEK;
    if (fread(h->str, 1, static_cast<size_t>(bytes), h->fp) != static_cast<size_t>(bytes))
      return PRL_ERR_FREAD;
  }
  // Nothing of an earlier file stays behind the area.
  memset(h->str + bytes, 0, static_cast<size_t>(h->strSize - bytes) + 1);
  // lg_str is where prl_add_str appends, so a value outside the buffer would make the next append
  // write out of bounds.
  if (e->lg_str < 0 || e->lg_str > h->strSize) return PRL_ERR_STRING_SIZE;
  return 0;
}

int32_t read_transcod(PrlFile* h, long long size) {
  PrlEntete* e = h->ent;
  int nb = e->nb_blk_transcod;
  if (nb < 0) return PRL_ERR_FREAD;
  // Unlike the string buffer, the table buffer is not enlarged: a table bigger than transSize is
  // refused before anything is read.
  if (nb * PRL_BLOCK > h->transSize) return PRL_ERR_TRANSCODE_SIZE;
  // Without a table in the file, the buffer keeps what it held before.
  if (nb == 0) return 0;
  if (!blocks_in_file(size, e->blk_transcod, nb)) return PRL_ERR_FREAD;
  if (!seek_to(h->fp, static_cast<long long>(e->blk_transcod) * PRL_BLOCK)) return PRL_ERR_FSEEK;
  size_t bytes = static_cast<size_t>(nb) * PRL_BLOCK;
  if (fread(h->transcod, 1, bytes, h->fp) != bytes) return PRL_ERR_FREAD;
  if (h->swap)
    for (size_t i = 0; i < bytes / 2; ++i) swap_field(h->transcod[i]);
  return 0;
}

void swap16_bytes(unsigned char* p, size_t n) {
  for (size_t i = 0; i + 1 < n; i += 2) std::swap(p[i], p[i + 1]);
}

// Reverses a 12-byte marker slot field by field: two 32-bit values followed by two 16-bit values.
// Reversing the slot as a whole would also exchange the fields.
void swap_marker(unsigned char* m) {
  std::reverse(m, m + 4);
  std::reverse(m + 4, m + 8);
  std::swap(m[8], m[9]);
  std::swap(m[10], m[11]);
}

// Markers are read one by one into 12-byte slots: a marker of other size on
// disk is cut or padded with zeros so the slot is never overrun.
size_t read_markers(unsigned char* out, int n, int bpf, FILE* fp) {
  // The work buffer holds the larger of the two sizes, so the fread of bpf bytes and the copy into
  // the slot both stay inside it. bpf must be positive, which prl_read_enrg checks before calling.
  std::vector<unsigned char> one(static_cast<size_t>(std::max(bpf, PRL_MARKER_SLOT)), 0);
  size_t got = 0;
  for (int i = 0; i < n; ++i) {
    // A marker read only in part is not counted, so the return value is the number of complete
    // slots.
    if (fread(one.data(), 1, static_cast<size_t>(bpf), fp) != static_cast<size_t>(bpf)) break;
    unsigned char* slot = out + static_cast<size_t>(i) * PRL_MARKER_SLOT;
    size_t k = std::min<size_t>(static_cast<size_t>(bpf), PRL_MARKER_SLOT);
    memcpy(slot, one.data(), k);
    memset(slot + k, 0, PRL_MARKER_SLOT - k);
    ++got;
  }
  return got;
}

// Inverse of read_markers, from 12-byte slots to bpf bytes on disk. For bpf = 16 each marker is
// its 12 bytes plus 4 zeros, as only the first k bytes of the work buffer are ever overwritten;
// for bpf = 8 only the first 8 bytes of the slot are written.
size_t write_markers(const unsigned char* in, int n, int bpf, FILE* fp) {
  std::vector<unsigned char> one(static_cast<size_t>(std::max(bpf, PRL_MARKER_SLOT)), 0);
  size_t put = 0;
  size_t k = std::min<size_t>(static_cast<size_t>(bpf), PRL_MARKER_SLOT);
  for (int i = 0; i < n; ++i) {
    memcpy(one.data(), in + static_cast<size_t>(i) * PRL_MARKER_SLOT, k);
    if (fwrite(one.data(), 1, static_cast<size_t>(bpf), fp) != static_cast<size_t>(bpf)) break;
    ++put;
  }
  return put;
}

// G.711 expansions to 13-bit linear values.
constexpr int16_t alaw_to_13(int code) {
  int a = code ^ 0x55;
  int t = (a & 0x0f) << 4;
  int seg = (a & 0x70) >> 4;
  if (seg == 0)
    t += 8;
  else {
    t += 0x108;
    t <<= seg - 1;
  }
  return static_cast<int16_t>(((a & 0x80) ? t : -t) / 8);
}

// The code is complemented, and the bias 0x84 added before the shift is taken off afterwards. Code
// 0x00 gives u = 0xFF, t = 252 << 7 = 32256, then 132 - 32256 = -32124, and -4015 after the
// division, which truncates toward zero. Code 0xFF gives 0.
constexpr int16_t mulaw_to_13(int code) {
  int u = ~code & 0xff;
  int t = ((u & 0x0f) << 3) + 0x84;
  t <<= (u & 0x70) >> 4;
  return static_cast<int16_t>(((u & 0x80) ? (0x84 - t) : (t - 0x84)) / 8);
}

// The expansion function is a template argument so that the whole table can be computed at compile
// time.
template <int16_t (*F)(int)>
constexpr std::array<int16_t, 256> make_table() {
  std::array<int16_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[static_cast<size_t>(i)] = F(i);
  return t;
}

// Sets the fields shared by the typed initialisers.
void ini_typed(PrlFile* h, uint16_t type, int bits, int w100, int window, int w106, int coefs,
               int bpf) {
  // Has to come first: it clears the header and the string area, and would wipe any field or label
  // set before it. The type label then becomes the first string, at offset 1.
  prl_ini0_ent(h);
  PrlEntete* e = h->ent;
  e->typ_fic = type;
  e->lab_typ = prl_add_str(h, dmp_typ_fic[code_index(agr_typ_fic, type)]);
  e->nb_bits = static_cast<int16_t>(bits);
  e->res98 = 0;
  e->res100 = static_cast<int16_t>(w100);
  e->freq = 8000;
  e->fenetre = static_cast<int16_t>(window);
  e->pas = 128;
  e->res106 = static_cast<int16_t>(w106);
  e->nb_coef = static_cast<int16_t>(coefs);
  e->nb_oct_trame = static_cast<int16_t>(bpf);
  h->err = 0;
}

// The 128 one-byte samples of a frame give 128 bytes per frame. The table takes the first free
// block after the strings, and blk_libre moves past it so that records start behind it.
int32_t ini_transcoded(PrlFile* h, uint16_t type, const std::array<int16_t, 256>& table) {
  ini_typed(h, type, 13, 257, 128, 0, 128, 128);
  // Checked before the copy, which writes 512 bytes regardless of the buffer's real size.
  if (h->transSize < kTransSize) return set_err(h, PRL_ERR_TRANSCODE_SIZE);
  memcpy(h->transcod, table.data(), kTransSize);
  PrlEntete* e = h->ent;
  e->blk_transcod = e->blk_libre;
  e->nb_blk_transcod = 1;
  e->blk_libre = static_cast<int16_t>(e->blk_libre + 1);
  return 0;
}

time_t as_time(int32_t v) { return static_cast<time_t>(v); }

}  // namespace

// Applying it twice restores the header, so the same function converts in both directions.
void prl_swap_entete(PrlEntete* e) {
  visit_entete(*e, [](auto& f) { swap_field(f); });
}

void prl_pack_entete(const PrlEntete& e, unsigned char out[PRL_HEADER_BYTES]) {
  ByteWriter w(out, PRL_HEADER_BYTES);
  visit_entete(e, [&](const auto& f) { w.put(f); });
}

void prl_unpack_entete(const unsigned char in[PRL_HEADER_BYTES], PrlEntete& e) {
  ByteReader r(in, PRL_HEADER_BYTES);
  visit_entete(e, [&](auto& f) { r.get(f); });
}

const char* prl_str_at(const PrlFile* h, int off) {
  if (!h || !h->str || off < 0 || off >= h->strSize) return "";
  return h->str + off;  // the guard byte after the area ends every string
}

PrlFile* prl_allo_ent(void) {
  auto* h = static_cast<PrlFile*>(calloc(1, sizeof(PrlFile)));
  if (!h) return nullptr;
  h->ent = static_cast<PrlEntete*>(calloc(1, sizeof(PrlEntete)));
  h->str = static_cast<char*>(calloc(kInitialStrSize + 1, 1));
  h->transcod = static_cast<int16_t*>(calloc(kTransSize, 1));
  // One test covers the three allocations. prl_rel_ent accepts the partly built handle because the
  // structure is zero-filled and free ignores null pointers.
  if (!h->ent || !h->str || !h->transcod) {
    prl_rel_ent(h);
    return nullptr;
  }
  h->entSize = sizeof(PrlEntete);
  h->strSize = kInitialStrSize;
  h->transSize = kTransSize;
  return h;
}

// Releases memory only. An open stream is not closed here, so prl_fclose has to come first.
void prl_rel_ent(PrlFile* h) {
  if (!h) return;
  free(h->transcod);
  free(h->str);
  free(h->ent);
  free(h);
}

// Uses the type code as the byte-order probe. No listed code is another one reversed (0x111
// becomes 0x1101, 0x300 becomes 0x0003), so the two orders cannot be confused. After a swap the
// header is in host order, and h->swap only describes the data on disk.
int32_t prl_check_entete_et_swapping(PrlFile* h) {
  h->swap = 0;
  if (known_type(h->ent->typ_fic)) return 0;
  if (known_type(bswap16(h->ent->typ_fic))) {
    h->swap = 1;
    prl_swap_entete(h->ent);
    return 0;
  }
  return set_err(h, PRL_ERR_UNKNOWN_TYPE);
}

// Opens the file and, in the read modes, loads header, strings and transcoding table into the
// handle. An earlier stream is closed even when the new mode is then refused. On failure the
// handle has no stream, but its header may already have been overwritten.
int32_t prl_fopen(PrlFile* h, const char* path, const char* mode) {
  if (!h) return PRL_ERR_FOPEN;
  if (!path) path = "";
  snprintf(h->name, sizeof h->name, "%s", path);
  if (h->fp) {
    // Re-opening a handle: the earlier stream is not leaked.
    fclose(h->fp);
    h->fp = nullptr;
  }
  if (!mode || (strcmp(mode, "r") && strcmp(mode, "r+") && strcmp(mode, "w") && strcmp(mode, "w+")))
    return set_err(h, PRL_ERR_CMD);
  // Room for the longest mode, "r+" or "w+", with its "b" and the NUL.
  char m[4];
  snprintf(m, sizeof m, "%sb", mode);
  h->fp = fopen(path, m);
  if (!h->fp) return set_err(h, PRL_ERR_FOPEN);
  // The write modes truncate the file and leave the header in memory alone, so the handle can be
  // initialised either before or after opening.
  if (mode[0] == 'w') return set_err(h, 0);

  if (h->entSize < sizeof(PrlEntete)) return fail_open(h, PRL_ERR_HEADER_SIZE);
  unsigned char raw[PRL_HEADER_BYTES];
  if (!seek_to(h->fp, 0) || fread(raw, 1, sizeof raw, h->fp) != sizeof raw)
    return fail_open(h, PRL_ERR_FREAD);
  prl_unpack_entete(raw, *h->ent);
  if (prl_check_entete_et_swapping(h)) return fail_open(h, PRL_ERR_UNKNOWN_TYPE);
  // Tested only after the byte-order step: a count of 5 in a swapped file would still read as 1280
  // before it.
  if (h->ent->nb_enr < 0 || h->ent->nb_enr > PRL_MAX_RECORDS)
    return fail_open(h, PRL_ERR_HEADER_SIZE);
  long long size = file_size(h->fp);
  // The positions and sizes of both areas come from the header, so it has to be loaded, converted
  // and checked first.
  if (int32_t rc = read_strings(h, size)) return fail_open(h, rc);
  if (int32_t rc = read_transcod(h, size)) return fail_open(h, rc);
  return set_err(h, 0);
}

int32_t prl_fclose(PrlFile* h) {
  if (!h) return 0;
  if (!h->fp) return set_err(h, 0);
  int rc = fclose(h->fp);
  // Cleared even when fclose reports an error, because the stream may no longer be used after the
  // call.
  h->fp = nullptr;
  h->name[0] = 0;
  return set_err(h, rc ? PRL_ERR_FCLOSE : 0);
}

// Reads n frames of record r starting at frame f and returns how many were read, converted to host
// order. Marker files need 12 bytes per frame in buf, other types nb_oct_trame bytes. A complete
// read does not reset h->err, so the returned count, not err, tells whether it succeeded.
int32_t prl_read_enrg(void* buf, int16_t r, uint16_t f, int16_t n, PrlFile* h) {
  if (!h) return 0;
  if (r < 0 || r >= record_count(h) || f >= h->ent->enr[r].nb_trames || n < 0) {
    h->err = PRL_ERR_RANGE;
    return 0;
  }
  const PrlRecord& rec = h->ent->enr[r];
  int bpf = h->ent->nb_oct_trame;
  if (bpf <= 0) {
    h->err = PRL_ERR_FREAD;
    return 0;
  }
  // Frames of a record are contiguous, starting rec.off bytes into block rec.blk. With 512-byte
  // blocks, blk 9, off 0 and 128 bytes per frame, frame 10 is at 4608 + 1280 = 5888.
  long long pos =
      static_cast<long long>(rec.blk) * PRL_BLOCK + rec.off + static_cast<long long>(f) * bpf;
  if (!h->fp || !seek_to(h->fp, pos)) {
    h->err = PRL_ERR_FSEEK;
    return 0;
  }
  int want = n;
  // A request past the end is shortened, not refused: with 100 frames, f = 96 and n = 8, the error
  // is set but 4 frames are read and returned.
  if (static_cast<unsigned>(f) + static_cast<unsigned>(n) > rec.nb_trames) {
    h->err = PRL_ERR_RANGE;
    want = rec.nb_trames - f;
  }
  auto* out = static_cast<unsigned char*>(buf);
  uint16_t type = h->ent->typ_fic;
  size_t got = want == 0 ? 0
               : type == PRL_TYPE_MARKERS
                   ? read_markers(out, want, bpf, h->fp)
                   : fread(out, static_cast<size_t>(bpf), static_cast<size_t>(want), h->fp);
  if (got < static_cast<size_t>(want)) h->err = PRL_ERR_FREAD;
  // Conversion depends on the element width. A-law and mu-law samples are single bytes and need
  // none; a type not listed is refused with -1, although its raw bytes are already in buf.
  if (h->swap) {
    switch (type) {
      case PRL_TYPE_LIN16:
      case PRL_TYPE_COEF16:
        swap16_bytes(out, got * static_cast<size_t>(bpf));
        break;
      case PRL_TYPE_MARKERS:
        for (size_t i = 0; i < got; ++i) swap_marker(out + i * PRL_MARKER_SLOT);
        break;
      case PRL_TYPE_ALAW:
      case PRL_TYPE_MULAW:
        break;
      default:
        h->err = PRL_ERR_FREAD;
        return -1;
    }
  }
  return static_cast<int32_t>(got);
}

// Appends a copy of the text and returns its offset. Offset 0 stands both for an empty text and
// for failure, so h->err tells them apart. The buffer may move when it grows, so pointers obtained
// earlier from prl_str_at become invalid, while offsets stay good.
int16_t prl_add_str(PrlFile* h, const char* text) {
  if (!h) return 0;
  size_t len = text ? strlen(text) : 0;
  if (len == 0) {
    h->err = 0;
    return 0;
  }
  long long n = static_cast<long long>(len) + 1;
  long long used = std::max<int>(h->ent->lg_str, 0);
  if (used + n > h->strSize) {
    // Grow by at least 1024 bytes, in whole blocks, enough for the text.
    long long grow = std::max<long long>(1024, used + n - h->strSize);
    long long cap = (h->strSize + grow + PRL_BLOCK - 1) / PRL_BLOCK * PRL_BLOCK;
    if (cap > kMaxStrSize || !resize_strings(h, static_cast<int>(cap))) {
      h->err = PRL_ERR_STRING_SIZE;
      return 0;
    }
  }
  memcpy(h->str + used, text, static_cast<size_t>(n));
  h->ent->lg_str = static_cast<int16_t>(used + n);
  h->err = 0;
  return static_cast<int16_t>(used);
}

// Removes the string at off and closes the gap, lowering every header and record offset beyond it.
// With "ab" at 1 and "cd" at 4 in 7 used bytes, deleting offset 1 moves "cd" to 1, and fields
// holding 4 become 1. A field equal to off is not changed, so the caller has to drop or reset it.
void prl_del_str(PrlFile* h, int16_t off) {
  if (!h) return;
  PrlEntete* e = h->ent;
  int used = std::min<int>(e->lg_str, h->strSize);
  // Offset 0 is the shared empty string and is kept. The byte before off must be a NUL, so an
  // offset into the middle of a string is ignored.
  if (off < 1 || off >= used || h->str[off - 1] != 0) return;
  int n = static_cast<int>(strnlen(h->str + off, static_cast<size_t>(h->strSize - off))) + 1;
  if (off + n < used) {
    memmove(h->str + off, h->str + off + n, static_cast<size_t>(used - off - n));
    memset(h->str + used - n, 0, static_cast<size_t>(n));
    e->lg_str = static_cast<int16_t>(used - n);
    auto lower = [&](int16_t& s) {
      if (s > off) s = static_cast<int16_t>(s - n);
    };
    lower(e->lab_typ);
    lower(e->accent);
    lower(e->pays);
    lower(e->ville);
    lower(e->auteur);
    lower(e->str90);
    lower(e->str92);
    for (int k = 0; k < record_count(h); ++k) {
      lower(e->enr[k].nom);
      lower(e->enr[k].str2);
    }
  } else {
    memset(h->str + off, 0, static_cast<size_t>(std::min(n, h->strSize - off)));
    // The last string has nothing behind it, so shortening the used length is enough and no offset
    // needs lowering.
    e->lg_str = off;
  }
}

// Returns the raw blocks in a malloc'd buffer that the caller must free, or null when there are
// none or the read fails; h->err is not set. No NUL is added after the last block.
char* prl_read_noms_mrq(PrlFile* h) {
  if (!h || !h->fp) return nullptr;
  int nb = h->ent->nb_blk_mrq;
  if (nb <= 0 || !blocks_in_file(file_size(h->fp), h->ent->blk_mrq, nb)) return nullptr;
  size_t bytes = static_cast<size_t>(nb) * PRL_BLOCK;
  char* buf = static_cast<char*>(malloc(bytes));
  if (!buf) return nullptr;
  if (!seek_to(h->fp, static_cast<long long>(h->ent->blk_mrq) * PRL_BLOCK) ||
      fread(buf, 1, bytes, h->fp) != bytes) {
    free(buf);
    return nullptr;
  }
  return buf;
}

// buf must hold nb_blk_mrq whole blocks, and blk_mrq and nb_blk_mrq must already be set in the
// header, since no space is reserved here.
int32_t prl_write_noms_mrq(PrlFile* h, const char* buf) {
  if (!h) return PRL_ERR_FWRITE;
  int nb = h->ent->nb_blk_mrq;
  if (!h->fp || nb < 0 || (nb > 0 && !buf)) return set_err(h, PRL_ERR_FWRITE);
  size_t bytes = static_cast<size_t>(nb) * PRL_BLOCK;
  if (!write_blocks(h->fp, h->ent->blk_mrq, nb, buf, bytes) || fflush(h->fp) != 0)
    return set_err(h, PRL_ERR_FWRITE);
  return set_err(h, 0);
}

void prl_ini0_ent(PrlFile* h) {
  PrlEntete* e = h->ent;
  memset(e, 0, sizeof(PrlEntete));
  memset(h->str, 0, static_cast<size_t>(h->strSize) + 1);
  // The header takes blocks 0 and 1, the strings follow at block 2 and cover the whole buffer, and
  // free space comes next. With 512-byte blocks a 3072-byte buffer takes 6 blocks, so blk_libre is
  // 8.
  e->nb_blk_ent = 2;
  e->blk_str = 2;
  e->nb_blk_str = static_cast<int16_t>(str_blocks(h));
  e->blk_libre = static_cast<int16_t>(2 + e->nb_blk_str);
  // Byte 0 is kept as a NUL so that offset 0 means "no string" in every zeroed header field.
  e->lg_str = 1;
  e->date_cre = static_cast<int32_t>(time(nullptr));
  h->err = 0;
  h->swap = 0;
}

int32_t prl_ini_A64(PrlFile* h) {
  static constexpr std::array<int16_t, 256> transcod = make_table<alaw_to_13>();
  return ini_transcoded(h, PRL_TYPE_ALAW, transcod);
}

int32_t prl_ini_MU64(PrlFile* h) {
  static constexpr std::array<int16_t, 256> transcod = make_table<mulaw_to_13>();
  return ini_transcoded(h, PRL_TYPE_MULAW, transcod);
}

int32_t prl_ini_A32(PrlFile* h) {
  // 128 samples of 4 bits make 64 bytes per frame. No table is stored, so its block count is set
  // to 0.
  ini_typed(h, PRL_TYPE_G721, 4, 0, 128, 0, 128, 64);
  h->ent->blk_transcod = h->ent->blk_libre;
  h->ent->nb_blk_transcod = 0;
  return 0;
}

int32_t prl_ini_C10(PrlFile* h) {
  // 10 coefficients of 16 bits make 20 bytes per frame, taken over a 256-point window that
  // advances by 128 points.
  ini_typed(h, PRL_TYPE_COEF16, 16, 0, 256, -128, 10, 20);
  h->ent->blk_transcod = 0;
  h->ent->nb_blk_transcod = 0;
  return 0;
}

// Writes n frames at frame f of record r and returns the number written. The record must already
// be counted in nb_enr and have its blk and off set. The header on disk is not updated;
// prl_write_ent does that.
int32_t prl_write_enrg(const void* buf, int16_t r, uint16_t f, uint16_t n, PrlFile* h) {
  if (!h) return 0;
  PrlEntete* e = h->ent;
  // A frame count past 65535 does not fit the record's 16-bit count.
  if (r < 0 || r >= record_count(h) || static_cast<unsigned>(f) + n > UINT16_MAX) {
    h->err = PRL_ERR_RANGE;
    return 0;
  }
  PrlRecord& rec = e->enr[r];
  int bpf = e->nb_oct_trame;
  long long pos =
      static_cast<long long>(rec.blk) * PRL_BLOCK + rec.off + static_cast<long long>(f) * bpf;
  if (!h->fp || bpf <= 0 || !seek_to(h->fp, pos)) {
    h->err = PRL_ERR_FSEEK;
    return 0;
  }
  // The frame count only grows, so rewriting frames inside the record does not shorten it.
  if (static_cast<int>(n) > static_cast<int>(rec.nb_trames) - static_cast<int>(f))
    rec.nb_trames = static_cast<uint16_t>(f + n);
  long long bytes = rec.off + static_cast<long long>(f + n) * bpf;
  // First block after the written frames, rounded up. With 512-byte blocks, blk 9, off 0 and 10
  // frames of 128 bytes, 1280 bytes take 3 blocks and blk_libre becomes at least 12, which keeps
  // the next record or a moved string area off these frames.
  long long end = rec.blk + (bytes + PRL_BLOCK - 1) / PRL_BLOCK;
  if (end > e->blk_libre) e->blk_libre = static_cast<int16_t>(end);
  const auto* in = static_cast<const unsigned char*>(buf);
  size_t put = n == 0                           ? 0
               : e->typ_fic == PRL_TYPE_MARKERS ? write_markers(in, n, bpf, h->fp)
                                                : fwrite(in, static_cast<size_t>(bpf), n, h->fp);
  if (put < n) h->err = PRL_ERR_FWRITE;
  return static_cast<int32_t>(put);
}

int32_t prl_pack_write_entete(PrlFile* h) {
  unsigned char raw[PRL_HEADER_BYTES];
  prl_pack_entete(*h->ent, raw);
  if (!h->fp || !seek_to(h->fp, 0) || fwrite(raw, 1, sizeof raw, h->fp) != sizeof raw)
    return set_err(h, PRL_ERR_FWRITE);
  return 0;
}

namespace {

bool write_transcod(PrlFile* h) {
  PrlEntete* e = h->ent;
  int nb = e->nb_blk_transcod;
  return write_blocks(h->fp, e->blk_transcod, nb, h->transcod, static_cast<size_t>(h->transSize));
}

bool write_strings(PrlFile* h, int blk, int nb) {
  return write_blocks(h->fp, blk, nb, h->str, static_cast<size_t>(h->strSize));
}

// Writes the transcoding table, the header and the string area (moved first
// when it outgrew its blocks), then flushes; the stream must be open.
int32_t write_layout(PrlFile* h) {
  PrlEntete* e = h->ent;
  if (!write_transcod(h)) return set_err(h, PRL_ERR_FWRITE);
  // Must precede the header write, because the header on disk has to carry the new string
  // position.
  relocate_strings(h);
  if (prl_pack_write_entete(h)) return h->err;
  if (!write_strings(h, e->blk_str, e->nb_blk_str) || fflush(h->fp) != 0)
    return set_err(h, PRL_ERR_FWRITE);
  return set_err(h, 0);
}

}  // namespace

int32_t prl_write_ent(PrlFile* h) {
  if (!h) return PRL_ERR_FWRITE;
  PrlEntete* e = h->ent;
  if (!h->fp) return set_err(h, PRL_ERR_FWRITE);
  // The table is written from a buffer of transSize bytes; a larger block count would be filled up
  // with zeros and stored as if it were table data.
  if (e->nb_blk_transcod * PRL_BLOCK > h->transSize) return set_err(h, PRL_ERR_TRANSCODE_SIZE);
  return write_layout(h);
}

// Rewrites header and strings of an opened file in the byte order it had on disk. The transcoding
// table is not rewritten.
int32_t prl_write_ent_oldswap(PrlFile* h) {
  if (!h) return PRL_ERR_FWRITE;
  if (!h->fp) return set_err(h, PRL_ERR_FWRITE);
  relocate_strings(h);
  // Taken while the header is in host order: after the swap below, these fields hold reversed
  // values and cannot be used to place the string area.
  int blk = h->ent->blk_str;
  int nb = h->ent->nb_blk_str;
  if (h->swap) prl_swap_entete(h->ent);
  if (prl_pack_write_entete(h)) return h->err;
  if (!write_strings(h, blk, nb) || fflush(h->fp) != 0) return set_err(h, PRL_ERR_FWRITE);
  if (h->swap) prl_swap_entete(h->ent);
  return set_err(h, 0);
}

// Copies src into dst with a compact layout, leaving out records without frames. prl_read_enrg
// delivers frames in host order and the header and table in memory are already converted, so a
// swapped source gives a host-order copy. The frames pass through the static buffer temp, so two
// copies must not run at the same time.
int32_t prl_cpy_fic(PrlFile* dst, PrlFile* src) {
  if (!dst || !src) return PRL_ERR_CMD;
  if (dst->entSize < src->entSize) return set_err(dst, PRL_ERR_HEADER_SIZE);
  *dst->ent = *src->ent;
  PrlEntete* e = dst->ent;
  if (dst->strSize < src->strSize) {
    char* p = static_cast<char*>(calloc(static_cast<size_t>(src->strSize) + 1, 1));
    if (!p) return set_err(dst, PRL_ERR_STRING_SIZE);
    free(dst->str);
    dst->str = p;
    dst->strSize = src->strSize;
  }
  // A destination buffer longer than the source would otherwise keep strings of its earlier
  // content behind the copy.
  memset(dst->str, 0, static_cast<size_t>(dst->strSize) + 1);
  memcpy(dst->str, src->str, static_cast<size_t>(src->strSize));
  if (dst->transSize < src->transSize) return set_err(dst, PRL_ERR_TRANSCODE_SIZE);
  memcpy(dst->transcod, src->transcod, static_cast<size_t>(src->transSize));

  // Areas are packed behind the two header blocks. With 1 table block and 6 string blocks, the
  // table is at 2, the strings at 3, and the records start at 9.
  e->blk_transcod = 2;
  e->blk_str = static_cast<int16_t>(e->blk_transcod + std::max<int>(e->nb_blk_transcod, 0));
  e->blk_libre = static_cast<int16_t>(e->blk_str + std::max<int>(e->nb_blk_str, 0));

  // Markers take a 12-byte slot each in memory, whatever their size on disk.
  int bpf = src->ent->nb_oct_trame;
  int slot = src->ent->typ_fic == PRL_TYPE_MARKERS ? PRL_MARKER_SLOT : bpf;
  if (bpf <= 0 || slot > static_cast<int>(kTempSize)) return set_err(dst, PRL_ERR_FREAD);
  // Whole frames per pass: 32 for 128-byte frames, 341 for 12-byte marker slots. The check above
  // guarantees at least one, so the loop advances.
  int step = static_cast<int>(kTempSize) / slot;

  int nsrc = record_count(src);
  e->nb_enr = static_cast<int16_t>(nsrc);
  // i walks the source and j the destination. Removing a record shifts the later ones down, so
  // e->enr[j] is still the copy of source record i at the top of each pass.
  int j = 0;
  for (int i = 0; i < nsrc; ++i) {
    int frames = src->ent->enr[i].nb_trames;
    if (frames > 0) {
      // prl_write_enrg rebuilds the count as frames arrive and advances blk_libre, which gives the
      // next record its starting block.
      e->enr[j].nb_trames = 0;
      e->enr[j].blk = static_cast<uint16_t>(e->blk_libre);
      for (int f = 0; f < frames; f += step) {
        int k = std::min(step, frames - f);
        int got = prl_read_enrg(temp, static_cast<int16_t>(i), static_cast<uint16_t>(f),
                                static_cast<int16_t>(k), src);
        if (got < k) return set_err(dst, src->err);
        int put = prl_write_enrg(temp, static_cast<int16_t>(j), static_cast<uint16_t>(f),
                                 static_cast<uint16_t>(k), dst);
        if (put < k) return dst->err;
      }
      ++j;
    } else {
      // The first call may lower this record's str2 along with the other offsets, so str2 has to
      // be read from the record again afterwards. Both strings must go before the record itself,
      // which holds their offsets.
      prl_del_str(dst, e->enr[j].nom);
      prl_del_str(dst, e->enr[j].str2);
      int count = e->nb_enr;
      std::memmove(&e->enr[j], &e->enr[j + 1],
                   sizeof(PrlRecord) * static_cast<size_t>(count - j - 1));
      e->nb_enr = static_cast<int16_t>(count - 1);
    }
  }
  if (e->nb_blk_transcod * PRL_BLOCK > dst->transSize) return set_err(dst, PRL_ERR_TRANSCODE_SIZE);
  // A source without frames reaches this point without having used the destination stream, so it
  // is checked here before the layout is written.
  if (!dst->fp) return set_err(dst, PRL_ERR_FWRITE);
  return write_layout(dst);
}

const char* prl_dmp_typ_fic(PrlFile* h) {
  return dmp_typ_fic[code_index(agr_typ_fic, h->ent->typ_fic)];
}

const char* prl_dmp_sex_loc(PrlFile* h) {
  int s = h->ent->sexe;
  return s >= 0 && s < 4 ? dmp_sexe[s] : "????";
}

const char* prl_dmp_typ_enr(PrlFile* h) {
  return dmp_typ_enr[code_index(agr_typ_enr, h->ent->typ_enr)];
}

const char* prl_dmp_typ_poste(PrlFile* h) {
  return dmp_typ_poste[code_index(agr_typ_poste, h->ent->typ_poste)];
}

void prl_dump_ent(FILE* out, PrlFile* h) {
  const PrlEntete* e = h->ent;
  auto date = [](int32_t v) {
    // ctime takes a pointer to time_t, so the 32-bit date needs a variable of that type. ctime
    // reuses one static buffer, which is why each fprintf below formats a single date; the %24.24s
    // there cuts off the newline ctime appends.
    time_t t = as_time(v);
    const char* s = ctime(&t);
    return s ? s : "";
  };
  int carte = e->carte;
  const char* card = carte >= 0 && carte < 3 ? dmp_typ_carte[carte] : "????";
  // As a double, a frequency of 0 prints a non-finite duration instead of causing an integer
  // division by zero. At 8000 Hz a 256-point window prints as 32ms and a step of 128 as 16ms.
  double freq = e->freq;
  fprintf(out, "Fichier de %s \"%s\" : \n", prl_dmp_typ_fic(h), h->name);
  fprintf(out, " Creation    -> le %24.24s par \"%s\"\n", date(e->date_cre),
          prl_str_at(h, e->auteur));
  fprintf(out, " Acquisition -> le %24.24s avec la reference %8.8ld\n", date(e->date_acq),
          static_cast<long>(e->ref_acq));
  fprintf(out, " Analogique  -> \"%s\" sur %s avec la carte %s et un gain de %d\n",
          prl_dmp_typ_enr(h), prl_dmp_typ_poste(h), card, e->gain);
  fprintf(out, " Locuteur    -> Sexe %-9s   Accent : %-10s   Age : %-2dans \n", prl_dmp_sex_loc(h),
          prl_str_at(h, e->accent), e->age);
  fprintf(out, "                Departement %2d   Pays : %-12s   Ville : %-10s \n", e->dept,
          prl_str_at(h, e->pays), prl_str_at(h, e->ville));
  fprintf(out, " Donnees     -> frequence :%5d Hz  Bloc :%d pts(%.0fms)  Pas :%d pts(%.0fms)  \n",
          e->freq, e->fenetre, e->fenetre * 1000.0 / freq, e->pas, e->pas * 1000.0 / freq);
  fprintf(out, "                coefficients :%3d /trame  soit %3d octets/trame \n", e->nb_coef,
          e->nb_oct_trame);
  fprintf(out, " Le fichier contient %d enregistrements\n", e->nb_enr);
}

void prl_dump_nom_enr(FILE* out, PrlFile* h) {
  const PrlEntete* e = h->ent;
  int col = 0;
  for (int k = 0; k < record_count(h); ++k) {
    char item[128];
    // Each frame advances by pas points, so 100 frames of 128 points at 8000 Hz last 1.60s.
    double dur = static_cast<double>(e->enr[k].nb_trames) * e->pas / static_cast<double>(e->freq);
    snprintf(item, sizeof item, "\"%.60s\",%.2fs", prl_str_at(h, e->enr[k].nom), dur);
    int len = static_cast<int>(strlen(item));
    // Rounds up to the next multiple of 20 strictly above the length, so neighbouring items have
    // at least one space between them: 19 characters take 20 columns, 20 take 40.
    int field = len - len % 20 + 20;
    col += field;
    if (col > 80) {
      fputc('\n', out);
      col = field;
    }
    // An item ending at column 80 is printed one column narrower, so the line stops at 79. col
    // still counts 80, which sends the next item to a new line.
    fprintf(out, "%-*s", col == 80 ? field - 1 : field, item);
  }
  fputc('\n', out);
}

void prl_dump_erreur(FILE* out, PrlFile* h) {
  fprintf(out, "\n PRL_ERREUR -%s- pour le fichier %s\n", dmp_err[code_index(agr_err, h->err)],
          h->name);
}
