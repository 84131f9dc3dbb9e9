/*
 * Checks the PRL reader and writer by making small files in a temporary directory, opening them
 * again and comparing header fields, frames, strings and error codes. Sound coefficient files come
 * from the library's own writer, while damaged, byte-reversed, A-law and marker files are built as
 * raw bytes from a packed header. Tests on the shared fixture reuse one handle for several opens,
 * so they also cover what an open, a failure or a close leaves in it. When a file is written, the
 * record descriptors are set first, then the frames, and the header goes last because frame writes
 * change its counts and its free block.
 */
#include "speechdata/prl_sub.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "speechdata/internal/prl_sub_internal.h"
#include "speechdata/temp_dir.h"

namespace {

using speechdata_test::TempDir;

// Binary mode keeps each byte as stored. A file that cannot be opened gives an empty vector, not
// an error.
std::vector<unsigned char> slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void spit(const std::string& p, const std::vector<unsigned char>& b) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Stores the low 16 bits in host order, so -1 becomes 0xffff. The patched file must itself be in
// host order, and off + 2 must lie within b, as nothing here checks it.
void put16(std::vector<unsigned char>& b, size_t off, int v) {
  auto u = static_cast<uint16_t>(v);
  memcpy(&b[off], &u, 2);
}

// Gives each coefficient a value that tells where it came from: record 1, frame 59, coefficient 9
// is 1000 + 590 + 9 - 300 = 1299. Records do not overlap while they have at most 100 frames, and
// the -300 makes record 0 start with negative values.
int16_t coef(int r, int i, int c) { return static_cast<int16_t>(r * 1000 + i * 10 + c - 300); }

// With frames 0 the record keeps its name and value but gets no data.
struct RecSpec {
  const char* name;
  int frames;
  int32_t val;
};

// Writes a 10-coefficient file; other_order stores it in the opposite byte
// order (header through prl_write_ent_oldswap, frames swapped here).
void write_c10(const std::string& path, const std::vector<RecSpec>& recs, bool other_order) {
  PrlFile* h = prl_allo_ent();
  // A failed ASSERT leaves only this helper; the calling test goes on and meets the incomplete
  // file at its own open.
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(prl_fopen(h, path.c_str(), "w"), 0);
  ASSERT_EQ(prl_ini_C10(h), 0);
  PrlEntete* e = h->ent;
  // The count must be set before any frames are written, since prl_write_enrg refuses a record
  // number at or above it.
  e->nb_enr = static_cast<int16_t>(recs.size());
  e->auteur = prl_add_str(h, "bdl");
  e->date_acq = 123456;
  e->ref_acq = -7;
  // All four bytes differ, so a reversal that is missed or done by halves shows up after reading.
  e->res114 = 0x01020304;
  e->res24[3] = 0x0506;
  for (size_t r = 0; r < recs.size(); ++r) {
    PrlRecord& rec = e->enr[r];
    // Read afresh for each record, because the previous write has moved the free block on. With
    // blocks of 512 bytes, 3 frames fill 60 bytes of block 8, 60 frames then take 1200 bytes in
    // blocks 9 to 11, and the next record starts at block 12.
    rec.blk = static_cast<uint16_t>(e->blk_libre);
    rec.off = 0;
    rec.nom = prl_add_str(h, recs[r].name);
    rec.val = recs[r].val;
    std::vector<int16_t> frames(static_cast<size_t>(recs[r].frames) * 10);
    for (int i = 0; i < recs[r].frames; ++i)
      for (int c = 0; c < 10; ++c) {
        int16_t v = coef(static_cast<int>(r), i, c);
        // Frames are reversed in memory here because swap is set only after the last of them is
        // written.
        if (other_order) v = static_cast<int16_t>(__builtin_bswap16(static_cast<uint16_t>(v)));
        frames[static_cast<size_t>(i) * 10 + static_cast<size_t>(c)] = v;
      }
    if (recs[r].frames > 0) {
      ASSERT_EQ(prl_write_enrg(frames.data(), static_cast<int16_t>(r), 0,
                               static_cast<uint16_t>(recs[r].frames), h),
                recs[r].frames);
    }
  }
  // The header is written after the loop so that it carries the frame counts and free block left
  // by the frame writes.
  if (other_order) {
    h->swap = 1;
    ASSERT_EQ(prl_write_ent_oldswap(h), 0);
    EXPECT_EQ(h->ent->typ_fic, PRL_TYPE_COEF16);  // back in host order
  } else {
    ASSERT_EQ(prl_write_ent(h), 0);
  }
  ASSERT_EQ(prl_fclose(h), 0);
  prl_rel_ent(h);
}

// Each test gets a new fixture, hence its own directory and handle. TearDown may close a handle
// that the test has closed already, since closing without a stream returns 0.
struct PrlTest : ::testing::Test {
  TempDir dir;
  PrlFile* h = prl_allo_ent();
  void TearDown() override {
    prl_fclose(h);
    prl_rel_ent(h);
  }
};

TEST_F(PrlTest, RoundTripInBothByteOrders) {
  for (bool other : {false, true}) {
    SCOPED_TRACE(other ? "other order" : "host order");
    std::string p = dir.file(other ? "o.f10" : "h.f10");
    // The 60-frame record spans several blocks, and 0x10000 does not fit 16 bits, so a value cut
    // to its low half would come back as 0.
    write_c10(p, {{"un", 3, 11}, {"deux mots", 60, -5}, {"trois", 1, 0x10000}}, other);
    if (other) {
      auto bytes = slurp(p);
      uint16_t t;
      memcpy(&t, bytes.data(), 2);
      // 0x0211 with its bytes exchanged. This proves that the file really is in the other order;
      // without it the second pass could repeat the first unnoticed.
      EXPECT_EQ(t, 0x1102);
    }
    ASSERT_EQ(prl_fopen(h, p.c_str(), "r"), 0);
    EXPECT_EQ(h->swap, other ? 1 : 0);
    const PrlEntete* e = h->ent;
    EXPECT_EQ(e->typ_fic, PRL_TYPE_COEF16);
    EXPECT_EQ(e->nb_enr, 3);
    EXPECT_EQ(e->nb_coef, 10);
    EXPECT_EQ(e->nb_oct_trame, 20);
    EXPECT_EQ(e->freq, 8000);
    EXPECT_EQ(e->fenetre, 256);
    EXPECT_EQ(e->res106, -128);
    EXPECT_EQ(e->date_acq, 123456);
    EXPECT_EQ(e->ref_acq, -7);
    EXPECT_EQ(e->res114, 0x01020304);
    EXPECT_EQ(e->res24[3], 0x0506);
    EXPECT_STREQ(h->str + e->lab_typ, "coef. entiers 16b");
    EXPECT_STREQ(h->str + e->auteur, "bdl");
    EXPECT_STREQ(h->str + e->enr[1].nom, "deux mots");
    EXPECT_EQ(e->enr[1].val, -5);
    EXPECT_EQ(e->enr[2].val, 0x10000);
    EXPECT_EQ(e->enr[1].nb_trames, 60);
    std::vector<int16_t> buf(60 * 10);
    ASSERT_EQ(prl_read_enrg(buf.data(), 1, 0, 60, h), 60);
    for (int i = 0; i < 60; ++i)
      for (int c = 0; c < 10; ++c) ASSERT_EQ(buf[static_cast<size_t>(i * 10 + c)], coef(1, i, c));
    // A later record read after a longer one checks that the position is worked out from the
    // descriptor, not carried on from the previous read.
    ASSERT_EQ(prl_read_enrg(buf.data(), 2, 0, 1, h), 1);
    EXPECT_EQ(buf[9], coef(2, 0, 9));
    EXPECT_EQ(prl_fclose(h), 0);
    // Closing also clears the file name held in the handle.
    EXPECT_STREQ(h->name, "");
  }
}

// The packed header puts every field at its file offset, 32-bit fields
// unaligned, record descriptors 14 bytes apart from offset 128.
TEST(PrlLayout, PackedHeaderOffsets) {
  // Many values carry their own file offset, so a misplaced field is easy to identify: 0x0124
  // belongs at 36 (0x24), and 0x26272829 starts at 38 (0x26).
  PrlEntete e{};
  e.typ_fic = 0x211;
  e.lab_typ = 0x0104;
  e.nb_blk_ent = 2;
  e.blk_str = 0x010c;
  e.nb_blk_str = 0x010e;
  e.blk_mrq = 0x0110;
  e.blk_libre = 0x0114;
  e.lg_str = 0x0116;
  e.res24[5] = 0x0122;
  e.nb_enr = 0x0124;
  e.date_acq = 0x26272829;
  e.ref_acq = 0x2a2b2c2d;
  e.sexe = 0x012e;
  e.ville = 0x0138;
  e.typ_enr = 0x013a;
  e.gain = 0x0140;
  e.res66[8] = 0x0152;
  e.date_cre = 0x54555657;
  e.auteur = 0x0158;
  e.str92 = 0x015c;
  e.freq = 0x015e;
  e.nb_coef = 0x016e;
  e.nb_oct_trame = 0x0170;
  e.res114 = 0x72737475;
  e.res118[4] = 0x017e;
  e.enr[0] = PrlRecord{0x0180, 0x0182, 0x0184, 0x0186, 0x0188, 0x0a0b0c0d};
  e.enr[1].blk = 0x018e;
  // The last field of the last descriptor: 128 + 63 * 14 + 10 = 1020, so its four bytes end
  // exactly at the 1024-byte header's end.
  e.enr[63].val = 0x7e7f8081;
  struct Case {
    size_t off;
    int width;
    uint32_t value;
  } cases[] = {{0, 2, 0x211},        {4, 2, 0x0104},      {6, 2, 2},
               {12, 2, 0x010c},      {14, 2, 0x010e},     {16, 2, 0x0110},
               {20, 2, 0x0114},      {22, 2, 0x0116},     {34, 2, 0x0122},
               {36, 2, 0x0124},      {38, 4, 0x26272829}, {42, 4, 0x2a2b2c2d},
               {46, 2, 0x012e},      {56, 2, 0x0138},     {58, 2, 0x013a},
               {64, 2, 0x0140},      {82, 2, 0x0152},     {84, 4, 0x54555657},
               {88, 2, 0x0158},      {92, 2, 0x015c},     {94, 2, 0x015e},
               {110, 2, 0x016e},     {112, 2, 0x0170},    {114, 4, 0x72737475},
               {126, 2, 0x017e},     {128, 2, 0x0180},    {130, 2, 0x0182},
               {132, 2, 0x0184},     {134, 2, 0x0186},    {136, 2, 0x0188},
               {138, 4, 0x0a0b0c0d}, {142, 2, 0x018e},    {1020, 4, 0x7e7f8081}};
  std::vector<unsigned char> b(PRL_HEADER_BYTES);
  prl_pack_entete(e, b.data());
  for (const Case& c : cases) {
    SCOPED_TRACE("offset " + std::to_string(c.off));
    uint32_t v = 0;
    // Rebuilds the value byte by byte, which also works at unaligned offsets: 0x29, 0x28, 0x27,
    // 0x26 from offset 38 give 0x26272829.
    for (int i = 0; i < c.width; ++i)  // host order is least significant byte first here
      v |= static_cast<uint32_t>(b[c.off + static_cast<size_t>(i)]) << (8 * i);
    EXPECT_EQ(v, c.value);
  }
  PrlEntete back{};
  prl_unpack_entete(b.data(), back);
  EXPECT_EQ(back.date_cre, e.date_cre);
  EXPECT_EQ(back.enr[0].val, e.enr[0].val);
  EXPECT_EQ(back.enr[63].val, e.enr[63].val);
  // Packing the unpacked header again and comparing all bytes covers the fields set above that are
  // not compared one by one.
  std::vector<unsigned char> again(PRL_HEADER_BYTES);
  prl_pack_entete(back, again.data());
  EXPECT_EQ(again, b);
}

TEST_F(PrlTest, ReadRangesAndCounts) {
  std::string p = dir.file("r.f10");
  write_c10(p, {{"a", 60, 0}}, false);
  ASSERT_EQ(prl_fopen(h, p.c_str(), "r"), 0);
  // Room for 100 frames, although the record has 60, so a read that failed to cut the count would
  // still stay inside the buffer.
  std::vector<int16_t> buf(100 * 10);
  // An overlong request is cut and reported at once: 100 frames asked for give 60 and the range
  // code. Frames count from 0, so 60 is already past the end, while 50 + 10 = 60 just fits.
  struct Case {
    const char* name;
    int16_t r;
    uint16_t f;
    int16_t n;
    int32_t result;
    int32_t err;
  } cases[] = {
      {"whole record", 0, 0, 60, 60, 0},
      {"cut to the record's end", 0, 0, 100, 60, PRL_ERR_RANGE},
      {"from the last frame + 1", 0, 60, 1, 0, PRL_ERR_RANGE},
      {"negative count refused", 0, 0, -1, 0, PRL_ERR_RANGE},
      {"record -1", -1, 0, 1, 0, PRL_ERR_RANGE},
      {"record = count", 1, 0, 1, 0, PRL_ERR_RANGE},
      {"tail", 0, 50, 10, 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared so that the code checked below comes from this call and not from the case before.
    h->err = 0;
    EXPECT_EQ(prl_read_enrg(buf.data(), c.r, c.f, c.n, h), c.result);
    EXPECT_EQ(h->err, c.err);
  }
  // The last case ended without error, so the range error is raised again for the message. The
  // dump prints question marks for it instead of a name.
  prl_read_enrg(buf.data(), 0, 0, 100, h);
  testing::internal::CaptureStdout();
  prl_dump_erreur(stdout, h);
  // The question marks are escaped because two of them followed by a hyphen form a trigraph, which
  // a compiler may turn into another character.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\n PRL_ERREUR -\?\?\?\?- pour le fichier " + p + "\n");
}

// Patches of a valid file, each with the code prl_fopen must answer; a
// failed open never leaves a stream in the handle.
TEST_F(PrlTest, CorruptHeadersGiveTheirCode) {
  std::string good = dir.file("good.f10");
  write_c10(good, {{"a", 2, 0}}, false);
  const auto base = slurp(good);
  // The limits sit just beyond what fits: 65 records against 64 descriptors, 64 string blocks =
  // 32768 bytes against a 16-bit maximum of 32767, and 4000 bytes in use against an area of 6
  // blocks = 3072. Negative block counts answer as failed reads, not as size errors.
  struct Case {
    const char* name;
    size_t off;  // 16-bit field patched, or SIZE_MAX for a truncation to value
    int value;
    int32_t code;
  } cases[] = {
      {"unknown type", 0, 0x9999, PRL_ERR_UNKNOWN_TYPE},
      {"type 0", 0, 0, PRL_ERR_UNKNOWN_TYPE},
      {"truncated header", SIZE_MAX, 500, PRL_ERR_FREAD},
      {"65 records", 36, 65, PRL_ERR_HEADER_SIZE},
      {"negative record count", 36, -1, PRL_ERR_HEADER_SIZE},
      {"negative string blocks", 14, -1, PRL_ERR_FREAD},
      {"string area too big for its size", 14, 64, PRL_ERR_STRING_SIZE},
      {"string area past the file end", 12, 1000, PRL_ERR_FREAD},
      {"string bytes in use past the area", 22, 4000, PRL_ERR_STRING_SIZE},
      {"negative string bytes in use", 22, -3, PRL_ERR_STRING_SIZE},
      {"two transcoding blocks", 10, 2, PRL_ERR_TRANSCODE_SIZE},
      {"negative transcoding blocks", 10, -1, PRL_ERR_FREAD},
      {"transcoding past the file end", 10, 1, PRL_ERR_FREAD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case patches a fresh copy, so damage does not add up.
    auto b = base;
    if (c.off == SIZE_MAX)
      b.resize(static_cast<size_t>(c.value));
    else
      put16(b, c.off, c.value);
    // Block 2000 begins at byte 1024000, far past the end, so one block fails as a read. Two
    // blocks at the same place still give the size code, which shows that the size is judged
    // before the read.
    if (c.off == 10) put16(b, 8, 2000);  // transcoding block far away
    std::string p = dir.file("bad.f10");
    spit(p, b);
    EXPECT_EQ(prl_fopen(h, p.c_str(), "r"), c.code);
    EXPECT_EQ(h->err, c.code);
    EXPECT_EQ(h->fp, nullptr);
    // The name stays after a failure, so an error message can still tell which file it was.
    EXPECT_STREQ(h->name, p.c_str());
  }
  // Modes are matched strictly: "r", "r+", "w" and "w+" open files in these tests, but an added b,
  // append mode and an empty mode are refused.
  for (const char* mode : {"rb", "a", "", "r+b"}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(prl_fopen(h, good.c_str(), mode), PRL_ERR_CMD);
    EXPECT_EQ(h->fp, nullptr);
  }
  EXPECT_EQ(prl_fopen(h, dir.file("missing").c_str(), "r"), PRL_ERR_FOPEN);
  EXPECT_EQ(h->fp, nullptr);
  EXPECT_EQ(prl_fclose(h), 0);
  // After all of that the handle still opens a good file.
  EXPECT_EQ(prl_fopen(h, good.c_str(), "r+"), 0);
}

TEST_F(PrlTest, StringAreaOfEightBlocksGrowsTheBuffer) {
  std::string p = dir.file("s.f10");
  write_c10(p, {{"a", 1, 0}}, false);
  auto b = slurp(p);
  // Point the string area at 8 blocks appended to the file.
  size_t blk = b.size() / PRL_BLOCK + 1;
  b.resize((blk + 8) * PRL_BLOCK, 0);
  // The text starts at byte 1 because offset 0 stands for the empty string.
  b[blk * PRL_BLOCK + 1] = 'x';
  put16(b, 12, static_cast<int>(blk));
  put16(b, 14, 8);
  spit(p, b);
  ASSERT_EQ(prl_fopen(h, p.c_str(), "r"), 0);
  // 8 * 512 bytes, more than the 3072 that a new handle holds, so the open must have enlarged the
  // buffer.
  EXPECT_EQ(h->strSize, 4096);
  EXPECT_STREQ(h->str + 1, "x");
}

TEST_F(PrlTest, OtherOrderUnconvertibleTypesAndTranscoding) {
  // A real-coefficient file in the other byte order cannot be converted.
  PrlEntete e{};
  e.typ_fic = PRL_TYPE_REEL32;
  e.nb_blk_ent = 2;
  e.blk_str = 2;
  e.nb_blk_str = 1;
  e.lg_str = 1;
  e.nb_enr = 1;
  e.nb_oct_trame = 40;
  e.enr[0] = PrlRecord{3, 0, 2, 0, 0, 77};
  // The copy is reversed and packed, while e stays in host order for the A-law case further down.
  PrlEntete sw = e;
  prl_swap_entete(&sw);
  // Both 40-byte frames in block 3 lie inside the four blocks, so the refusal below cannot come
  // from a short file.
  std::vector<unsigned char> b(4 * PRL_BLOCK, 0);
  prl_pack_entete(sw, b.data());
  std::string p = dir.file("r.prl");
  spit(p, b);
  ASSERT_EQ(prl_fopen(h, p.c_str(), "r"), 0);
  EXPECT_EQ(h->swap, 1);
  // The header is converted even though the frames cannot be; only reading frames fails, with -1
  // instead of a count of 0.
  EXPECT_EQ(h->ent->enr[0].val, 77);
  unsigned char buf[80];
  EXPECT_EQ(prl_read_enrg(buf, 0, 0, 2, h), -1);
  EXPECT_EQ(h->err, PRL_ERR_FREAD);
  prl_fclose(h);

  // An A-law file of the other order: its transcoding table comes back in
  // host order, its 8-bit codes as stored.
  e.typ_fic = PRL_TYPE_ALAW;
  // The file now holds the header in blocks 0 and 1, strings in 2, the table in 3 and the samples
  // in 4 from byte 8. Each table entry is two bytes, so code 0xd5 sits at byte 426 of its block.
  e.blk_transcod = 3;
  e.nb_blk_transcod = 1;
  e.nb_oct_trame = 4;
  e.enr[0] = PrlRecord{4, 8, 2, 0, 0, 0};
  sw = e;
  prl_swap_entete(&sw);
  b.assign(5 * PRL_BLOCK, 0);
  prl_pack_entete(sw, b.data());
  b[3 * PRL_BLOCK + 2 * 0xd5] = 0x00;  // transcod[0xd5] = 1 stored big end first
  b[3 * PRL_BLOCK + 2 * 0xd5 + 1] = 0x01;
  for (int i = 0; i < 8; ++i)
    b[4 * PRL_BLOCK + 8 + static_cast<size_t>(i)] = static_cast<unsigned char>(0xd0 + i);
  spit(p, b);
  ASSERT_EQ(prl_fopen(h, p.c_str(), "r"), 0);
  EXPECT_EQ(h->transcod[0xd5], 1);
  ASSERT_EQ(prl_read_enrg(buf, 0, 0, 2, h), 2);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(buf[i], 0xd0 + i);
}

TEST_F(PrlTest, MarkersFitTheirSlots) {
  // Sizes on disk equal to, above and below the 12-byte slot a marker takes in memory.
  for (int bpf : {12, 16, 8}) {
    for (bool other : {false, true}) {
      SCOPED_TRACE("bpf " + std::to_string(bpf) + (other ? " other order" : ""));
      PrlEntete e{};
      e.typ_fic = PRL_TYPE_MARKERS;
      e.nb_blk_ent = 2;
      e.lg_str = 1;
      e.nb_enr = 1;
      e.nb_oct_trame = static_cast<int16_t>(bpf);
      e.enr[0] = PrlRecord{2, 0, 2, 0, 0, 0};
      PrlEntete sw = e;
      if (other) prl_swap_entete(&sw);
      std::vector<unsigned char> b(3 * PRL_BLOCK, 0);
      prl_pack_entete(sw, b.data());
      // Marker k: 32-bit 0x01020304 + k, 0x0a0b0c0d, 16-bit 0x1122, 0x3344.
      for (int k = 0; k < 2; ++k) {
        unsigned char m[12];
        int32_t a = 0x01020304 + k, c = 0x0a0b0c0d;
        int16_t x = 0x1122, y = 0x3344;
        memcpy(m, &a, 4);
        memcpy(m + 4, &c, 4);
        memcpy(m + 8, &x, 2);
        memcpy(m + 10, &y, 2);
        // The order is reversed field by field, two 32-bit words and then two 16-bit ones;
        // reversing the twelve bytes as a whole would also exchange the fields.
        if (other) {
          std::reverse(m, m + 4);
          std::reverse(m + 4, m + 8);
          std::swap(m[8], m[9]);
          std::swap(m[10], m[11]);
        }
        // A 16-byte marker keeps four zero bytes at its end, and an 8-byte one loses its two
        // 16-bit fields, which is why y is compared only from 12 bytes up.
        memcpy(&b[2 * PRL_BLOCK + static_cast<size_t>(k * bpf)], m,
               static_cast<size_t>(std::min(bpf, 12)));
      }
      std::string p = dir.file("m.prl");
      spit(p, b);
      ASSERT_EQ(prl_fopen(h, p.c_str(), "r"), 0);
      // The eight extra bytes are a guard: two markers copied at 16 bytes each would fill 32 bytes
      // and overwrite it.
      std::vector<unsigned char> buf(2 * PRL_MARKER_SLOT + 8, 0xee);
      ASSERT_EQ(prl_read_enrg(buf.data(), 0, 0, 2, h), 2);
      EXPECT_EQ(buf[2 * PRL_MARKER_SLOT], 0xee);  // nothing past the two slots
      int32_t a;
      int16_t y;
      // The second marker is looked up one slot on, whatever its distance in the file, so this
      // checks the spacing as well as the byte order.
      memcpy(&a, &buf[PRL_MARKER_SLOT], 4);
      memcpy(&y, &buf[PRL_MARKER_SLOT + 10], 2);
      EXPECT_EQ(a, 0x01020305);
      if (bpf >= 12) {
        EXPECT_EQ(y, 0x3344);
      }
      prl_fclose(h);
    }
  }
}

TEST_F(PrlTest, StringsAddAndDelete) {
  prl_ini_C10(h);
  // 17 characters and a final zero, stored from offset 1, bring the next free offset to 19.
  EXPECT_EQ(h->ent->lg_str, 19);  // the label from offset 1
  h->ent->lg_str = 1;
  memset(h->str, 0, static_cast<size_t>(h->strSize));
  EXPECT_EQ(prl_add_str(h, ""), 0);
  EXPECT_EQ(h->ent->lg_str, 1);
  EXPECT_EQ(prl_add_str(h, "abc"), 1);
  EXPECT_EQ(h->ent->lg_str, 5);
  // "abc" took bytes 1 to 4, so "second" goes to 5 and "third" to 12, and the area then ends at
  // 18.
  int16_t b = prl_add_str(h, "second");
  int16_t c = prl_add_str(h, "third");
  h->ent->nb_enr = 2;
  h->ent->enr[0].nom = b;
  h->ent->enr[1].nom = c;
  h->ent->auteur = c;
  h->ent->enr[5].nom = c;  // not in use: untouched
  prl_del_str(h, 2);       // not the start of a string
  EXPECT_EQ(h->ent->lg_str, 18);
  // Removing "abc" and its zero closes a gap of 4 bytes. The later texts move down, and the header
  // and the records in use must have their offsets lowered by the same 4.
  prl_del_str(h, 1);
  EXPECT_EQ(h->ent->lg_str, 14);
  EXPECT_STREQ(h->str + 1, "second");
  EXPECT_EQ(h->ent->enr[0].nom, b - 4);
  EXPECT_EQ(h->ent->enr[1].nom, c - 4);
  EXPECT_EQ(h->ent->auteur, c - 4);
  EXPECT_EQ(h->ent->enr[5].nom, c);
  EXPECT_STREQ(h->str + h->ent->enr[1].nom, "third");
  prl_del_str(h, h->ent->enr[1].nom);  // the last one
  EXPECT_EQ(h->ent->lg_str, 8);

  // Nearly full: a 2000-byte text grows the area in whole blocks.
  h->ent->lg_str = static_cast<int16_t>(h->strSize - 10);
  std::string big(1999, 'z');
  int16_t off = prl_add_str(h, big.c_str());
  EXPECT_EQ(off, 3062);
  EXPECT_EQ(h->strSize % PRL_BLOCK, 0);
  EXPECT_GE(h->strSize, 3062 + 2000);
  EXPECT_EQ(std::string(h->str + off), big);
  // The area never passes what a signed 16-bit size holds.
  std::string huge(30000, 'y');
  // 5062 + 30001 = 35063 is above 32767, so nothing is added and the answer is 0, the same offset
  // as for an empty text.
  EXPECT_EQ(prl_add_str(h, huge.c_str()), 0);
  EXPECT_EQ(h->err, PRL_ERR_STRING_SIZE);
}

TEST_F(PrlTest, Initialisers) {
  EXPECT_EQ(prl_ini_C10(h), 0);
  // The pointer is taken once and read after each later initialiser, so these must refill the same
  // header and leave no value of the previous type in the fields checked.
  const PrlEntete* e = h->ent;
  EXPECT_EQ(e->typ_fic, 529);
  EXPECT_EQ(e->nb_coef, 10);
  EXPECT_EQ(e->nb_oct_trame, 20);
  EXPECT_EQ(e->fenetre, 256);
  EXPECT_EQ(e->pas, 128);
  EXPECT_EQ(e->freq, 8000);
  EXPECT_EQ(e->nb_bits, 16);
  EXPECT_EQ(e->lab_typ, 1);
  EXPECT_STREQ(h->str + 1, "coef. entiers 16b");
  EXPECT_EQ(e->blk_libre, 8);
  EXPECT_EQ(e->nb_blk_str, 6);

  EXPECT_EQ(prl_ini_A64(h), 0);
  EXPECT_EQ(e->typ_fic, 273);
  // The table takes the block after the strings, 8, and pushes the free block to 9.
  EXPECT_EQ(e->blk_transcod, 8);
  EXPECT_EQ(e->nb_blk_transcod, 1);
  EXPECT_EQ(e->blk_libre, 9);
  EXPECT_EQ(e->res100, 257);
  EXPECT_EQ(h->transcod[0xd5], 1);
  EXPECT_EQ(h->transcod[0x55], -1);
  EXPECT_EQ(*std::max_element(h->transcod, h->transcod + 256), 4032);
  EXPECT_EQ(*std::min_element(h->transcod, h->transcod + 256), -4032);
  EXPECT_EQ(prl_ini_MU64(h), 0);
  EXPECT_EQ(*std::max_element(h->transcod, h->transcod + 256), 4015);
  EXPECT_EQ(*std::min_element(h->transcod, h->transcod + 256), -4015);
  EXPECT_EQ(h->transcod[0xff], 0);
  EXPECT_EQ(prl_ini_A32(h), 0);
  EXPECT_EQ(e->nb_oct_trame, 64);
  EXPECT_EQ(e->blk_transcod, 8);
  EXPECT_EQ(e->nb_blk_transcod, 0);

  // Only the stated size is lowered, not the buffer: 256 entries of two bytes need 512. It is put
  // back afterwards so that the size matches the memory again.
  h->transSize = 256;
  EXPECT_EQ(prl_ini_A64(h), PRL_ERR_TRANSCODE_SIZE);
  h->transSize = 512;
}

TEST_F(PrlTest, WriteFramesGrowsRecordAndFreeBlock) {
  std::string p = dir.file("w.f10");
  ASSERT_EQ(prl_fopen(h, p.c_str(), "w+"), 0);
  prl_ini_C10(h);
  h->ent->nb_enr = 1;
  h->ent->enr[0].blk = 8;
  // A start inside the block makes the offset count: 100 + 20 * 20 = 500 bytes still fit in block
  // 8, and the 21st frame makes 520 and needs block 9 too.
  h->ent->enr[0].off = 100;
  std::vector<int16_t> f(100, 3);
  EXPECT_EQ(prl_write_enrg(f.data(), 0, 0, 10, h), 10);
  EXPECT_EQ(h->ent->enr[0].nb_trames, 10);
  EXPECT_EQ(prl_write_enrg(f.data(), 0, 10, 10, h), 10);
  EXPECT_EQ(h->ent->enr[0].nb_trames, 20);
  EXPECT_EQ(h->ent->blk_libre, 8 + 1);  // 100 + 400 bytes fit one block
  EXPECT_EQ(prl_write_enrg(f.data(), 0, 20, 1, h), 1);
  EXPECT_EQ(h->ent->blk_libre, 10);
  EXPECT_EQ(prl_write_enrg(f.data(), 1, 0, 1, h), 0);
  EXPECT_EQ(h->err, PRL_ERR_RANGE);
  EXPECT_EQ(prl_write_enrg(f.data(), 0, 65535, 1, h), 0);  // count would not fit
  // Written after the frames, so that the reopened file reports all 21 of them.
  EXPECT_EQ(prl_write_ent(h), 0);
  prl_fclose(h);
  ASSERT_EQ(prl_fopen(h, p.c_str(), "r"), 0);
  EXPECT_EQ(h->ent->enr[0].nb_trames, 21);
}

TEST_F(PrlTest, CopyDropsEmptyRecords) {
  std::string src = dir.file("src.f10"), dst = dir.file("dst.f10");
  // The source is in the other order and begins with an empty record, so the copy has to convert
  // the frames and renumber the records in one go.
  write_c10(src, {{"vide", 0, 1}, {"cinq", 5, 2}, {"sept", 7, 3}}, true);
  PrlFile* s = prl_allo_ent();
  ASSERT_EQ(prl_fopen(s, src.c_str(), "r"), 0);
  ASSERT_EQ(prl_fopen(h, dst.c_str(), "w+"), 0);
  EXPECT_EQ(prl_cpy_fic(h, s), 0);
  prl_fclose(s);
  prl_rel_ent(s);
  prl_fclose(h);
  ASSERT_EQ(prl_fopen(h, dst.c_str(), "r"), 0);
  EXPECT_EQ(h->swap, 0);
  ASSERT_EQ(h->ent->nb_enr, 2);
  EXPECT_STREQ(h->str + h->ent->enr[0].nom, "cinq");
  EXPECT_STREQ(h->str + h->ent->enr[1].nom, "sept");
  EXPECT_EQ(h->ent->enr[0].nb_trames, 5);
  EXPECT_EQ(h->ent->enr[1].nb_trames, 7);
  EXPECT_EQ(h->ent->enr[1].val, 3);
  // Built with an explicit length because the area holds zero bytes between its texts; a plain C
  // string would end at the first one and the search would prove nothing.
  EXPECT_EQ(std::string(h->str, static_cast<size_t>(h->ent->lg_str)).find("vide"),
            std::string::npos);
  int16_t buf[70];
  ASSERT_EQ(prl_read_enrg(buf, 1, 0, 7, h), 7);
  // Record 1 of the copy was record 2 of the source, hence 2000 + 60 + 9 - 300 = 1769.
  EXPECT_EQ(buf[69], coef(2, 6, 9));
}

TEST_F(PrlTest, Dumps) {
  // The dump prints local time, so the zone is fixed to make 0 and 86400 come out as midnight on
  // the first two days of 1970.
  setenv("TZ", "UTC", 1);
  tzset();
  prl_ini_C10(h);
  snprintf(h->name, sizeof h->name, "x.f10");
  PrlEntete* e = h->ent;
  e->date_cre = 0;
  e->date_acq = 86400;
  e->ref_acq = 42;
  e->auteur = prl_add_str(h, "moi");
  e->typ_enr = 770;
  e->typ_poste = 272;
  e->carte = 1;
  e->gain = 3;
  e->sexe = 2;
  e->accent = prl_add_str(h, "sud");
  e->age = 7;
  e->dept = 5;
  e->pays = prl_add_str(h, "France");
  e->ville = prl_add_str(h, "Lannion");
  e->nb_enr = 3;
  // Items of 19, 20 and 21 characters: fields of 20, 40 and 40 columns.
  e->enr[0].nom = prl_add_str(h, "abcdefghijk");
  e->enr[1].nom = prl_add_str(h, "abcdefghijkl");
  e->enr[2].nom = prl_add_str(h, "abcdefghijklm");
  testing::internal::CaptureStdout();
  prl_dump_ent(stdout, h);
  prl_dump_nom_enr(stdout, h);
  std::string out = testing::internal::GetCapturedStdout();
  // The durations follow from the sampling rate: 256 / 8000 s = 32 ms and 128 / 8000 s = 16 ms.
  std::string want =
      "Fichier de coef. entiers 16b \"x.f10\" : \n"
      " Creation    -> le Thu Jan  1 00:00:00 1970 par \"moi\"\n"
      " Acquisition -> le Fri Jan  2 00:00:00 1970 avec la reference 00000042\n"
      " Analogique  -> \"en local\" sur GSM avec la carte KOV50 et un gain de 3\n"
      " Locuteur    -> Sexe feminin     Accent : sud          Age : 7 ans \n"
      "                Departement  5   Pays : France         Ville : Lannion    \n"
      " Donnees     -> frequence : 8000 Hz  Bloc :256 pts(32ms)  Pas :128 pts(16ms)  \n"
      "                coefficients : 10 /trame  soit  20 octets/trame \n"
      " Le fichier contient 3 enregistrements\n";
  want += std::string("\"abcdefghijk\",0.00s") + " " + "\"abcdefghijkl\",0.00s" +
          std::string(20, ' ') + "\n" + "\"abcdefghijklm\",0.00s" + std::string(19, ' ') + "\n";
  EXPECT_EQ(out, want);
  EXPECT_STREQ(prl_dmp_sex_loc(h), "feminin");
  // Codes without a text must give question marks, not a null pointer or a stale string.
  e->sexe = 9;
  e->typ_poste = 1;
  e->typ_enr = 1;
  e->typ_fic = 7;
  EXPECT_STREQ(prl_dmp_sex_loc(h), "????");
  EXPECT_STREQ(prl_dmp_typ_poste(h), "????");
  EXPECT_STREQ(prl_dmp_typ_enr(h), "????");
  EXPECT_STREQ(prl_dmp_typ_fic(h), "????");
  h->err = PRL_ERR_TRANSCODE_SIZE;
  testing::internal::CaptureStdout();
  prl_dump_erreur(stdout, h);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\n PRL_ERREUR -TRANSCODE_SIZE- pour le fichier x.f10\n");
}

TEST_F(PrlTest, MarkerNamesRoundTrip) {
  std::string p = dir.file("n.prl");
  ASSERT_EQ(prl_fopen(h, p.c_str(), "w+"), 0);
  prl_ini_C10(h);
  h->ent->blk_mrq = 8;
  h->ent->nb_blk_mrq = 1;
  // One full block, the size that nb_blk_mrq announces, with zeros after the text.
  std::vector<char> names(PRL_BLOCK, 0);
  strcpy(names.data(), "sil a b");
  EXPECT_EQ(prl_write_noms_mrq(h, names.data()), 0);
  char* back = prl_read_noms_mrq(h);
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(back, "sil a b");
  // The names come back in memory that the caller has to free.
  free(back);
  // Four blocks from block 8 would end at byte 6144, beyond the one block written, so the read
  // gives null instead of a partial list.
  h->ent->nb_blk_mrq = 4;  // past the end of the file
  EXPECT_EQ(prl_read_noms_mrq(h), nullptr);
}

// A new handle has room for six string blocks and one transcoding block before any file is opened.
// Closing it without a stream and releasing null are both allowed.
TEST(PrlHandle, CloseWithoutStreamAndNullRelease) {
  PrlFile* h = prl_allo_ent();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->strSize, 3072);
  EXPECT_EQ(h->transSize, 512);
  EXPECT_EQ(prl_fclose(h), 0);
  prl_rel_ent(h);
  prl_rel_ent(nullptr);
}

}  // namespace

namespace {

// Markers of 8 bytes on disk take 12-byte slots in the transfer buffer: the
// copy takes as many per step as the slots allow.
TEST(PrlCopy, MarkersOfAnotherSizeAndUnusableFrameSizes) {
  TempDir dir;
  PrlEntete e{};
  e.typ_fic = PRL_TYPE_MARKERS;
  e.nb_blk_ent = 2;
  e.lg_str = 1;
  e.nb_enr = 1;
  e.nb_oct_trame = 8;
  e.enr[0] = PrlRecord{2, 0, 400, 0, 0, 0};
  // The 400 markers take 3200 bytes on disk but 4800 in slots, so a step sized by the disk length
  // would overrun the transfer buffer.
  std::vector<unsigned char> b(2 * PRL_BLOCK + 400 * 8, 0);
  prl_pack_entete(e, b.data());
  for (int k = 0; k < 400; ++k) {
    int32_t v = k;
    // Each marker starts with its own number, so one lost or repeated between two steps would
    // shift the last value away from 399.
    memcpy(&b[2 * PRL_BLOCK + static_cast<size_t>(k) * 8], &v, 4);
  }
  std::string src = dir.file("m.prl"), dst = dir.file("c.prl");
  spit(src, b);
  PrlFile* s = prl_allo_ent();
  PrlFile* d = prl_allo_ent();
  ASSERT_EQ(prl_fopen(s, src.c_str(), "r"), 0);
  ASSERT_EQ(prl_fopen(d, dst.c_str(), "w+"), 0);
  EXPECT_EQ(prl_cpy_fic(d, s), 0);
  ASSERT_EQ(d->ent->enr[0].nb_trames, 400);
  std::vector<unsigned char> back(400 * PRL_MARKER_SLOT);
  ASSERT_EQ(prl_read_enrg(back.data(), 0, 0, 400, d), 400);
  int32_t last;
  memcpy(&last, &back[399 * PRL_MARKER_SLOT], 4);
  EXPECT_EQ(last, 399);
  prl_fclose(d);

  // Only the header in memory is altered; the source file stays open and sound. Frame sizes of 0
  // and 5000 bytes must both end the copy with the read code.
  s->ent->nb_oct_trame = 0;
  ASSERT_EQ(prl_fopen(d, dst.c_str(), "w"), 0);
  EXPECT_EQ(prl_cpy_fic(d, s), PRL_ERR_FREAD);
  s->ent->typ_fic = PRL_TYPE_COEF16;
  s->ent->nb_oct_trame = 5000;
  EXPECT_EQ(prl_cpy_fic(d, s), PRL_ERR_FREAD);
  prl_fclose(d);
  prl_fclose(s);
  prl_rel_ent(d);
  prl_rel_ent(s);
}

}  // namespace
