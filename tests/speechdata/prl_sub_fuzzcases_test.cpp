// PRL files that the fuzzer (fuzz/fuzz_prl.cpp) found on distinct paths of
// the read open and of frame reading, kept under tests/data/fuzz/prl. Each
// open gives its documented code; a failed open leaves a handle that closes
// and opens again; reads of records whose data lie past the end of the file
// deliver nothing and say why.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "speechdata/prl_sub.h"

namespace {

std::string casePath(const char* file) {
  return std::string(SPEECH_SOURCE_DIR "/tests/data/fuzz/prl/") + file;
}

struct OpenCase {
  const char* file;
  int32_t code;
};

constexpr OpenCase kOpenCases[] = {
    {"one_byte.prl", PRL_ERR_FREAD},                             // header cut short
    {"unknown_type.prl", PRL_ERR_UNKNOWN_TYPE},                  // type 0 in either order
    {"transcoding_too_big.prl", PRL_ERR_TRANSCODE_SIZE},         // 255 transcoding blocks
    {"string_length_past_area.prl", PRL_ERR_STRING_SIZE},        // bytes in use beyond the area
    {"swapped_string_area_too_big.prl", PRL_ERR_STRING_SIZE},    // 256 string blocks: > 32767 bytes
    {"swapped_negative_transcoding_blocks.prl", PRL_ERR_FREAD},  // -240 blocks once reversed
    {"negative_record_count.prl", PRL_ERR_HEADER_SIZE},          // more records than a header holds
};

TEST(PrlFuzzCases, CorruptHeadersGiveTheirCodeAndTheHandleStaysUsable) {
  const std::string good = SPEECH_EXAMPLES_DIR "/data/utt.f10";
  for (const OpenCase& c : kOpenCases) {
    SCOPED_TRACE(c.file);
    PrlFile* h = prl_allo_ent();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(prl_fopen(h, casePath(c.file).c_str(), "r"), c.code);
    EXPECT_EQ(h->err, c.code);
    if (c.code == PRL_ERR_UNKNOWN_TYPE) {
      EXPECT_EQ(h->fp, nullptr);
    }
    EXPECT_EQ(prl_fclose(h), 0);
    EXPECT_EQ(h->fp, nullptr);
    // The same handle opens a sound file afterwards.
    EXPECT_EQ(prl_fopen(h, good.c_str(), "r"), 0);
    EXPECT_EQ(h->ent->nb_enr, 3);
    EXPECT_EQ(prl_fclose(h), 0);
    prl_rel_ent(h);
  }
}

// A 1024-byte file: a header of 51 records (frames of 12593 bytes) and no
// data. Records without frames are out of range; the others deliver nothing.
TEST(PrlFuzzCases, RecordsPastTheEndOfTheFileReadNothing) {
  PrlFile* h = prl_allo_ent();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(prl_fopen(h, casePath("records_past_the_end.prl").c_str(), "r"), 0);
  ASSERT_EQ(h->ent->nb_enr, 51);
  const int bpf = h->ent->nb_oct_trame;
  ASSERT_GT(bpf, 0);
  std::vector<unsigned char> buf(size_t(bpf) * 2);
  int withFrames = 0;
  for (int16_t r = 0; r < h->ent->nb_enr; ++r) {
    SCOPED_TRACE(r);
    h->err = 0;
    const bool empty = h->ent->enr[r].nb_trames == 0;
    EXPECT_EQ(prl_read_enrg(buf.data(), r, 0, 2, h), 0);
    EXPECT_EQ(h->err, empty ? PRL_ERR_RANGE : PRL_ERR_FREAD);
    withFrames += !empty;
  }
  EXPECT_GT(withFrames, 0);
  EXPECT_EQ(prl_fclose(h), 0);
  prl_rel_ent(h);
}

// The same in the other byte order: three records, one of one frame past the
// end of the file.
TEST(PrlFuzzCases, SwappedHeaderWithoutDataReadsNothing) {
  PrlFile* h = prl_allo_ent();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(prl_fopen(h, casePath("swapped_header_only.prl").c_str(), "r"), 0);
  EXPECT_EQ(h->swap, 1);
  EXPECT_EQ(h->ent->typ_fic, PRL_TYPE_COEF16);
  ASSERT_EQ(h->ent->nb_enr, 3);
  ASSERT_EQ(h->ent->enr[1].nb_trames, 1);
  std::vector<unsigned char> buf(size_t(h->ent->nb_oct_trame));
  EXPECT_EQ(prl_read_enrg(buf.data(), 1, 0, 1, h), 0);
  EXPECT_EQ(h->err, PRL_ERR_FREAD);
  EXPECT_EQ(prl_read_enrg(buf.data(), 0, 0, 1, h), 0);
  EXPECT_EQ(h->err, PRL_ERR_RANGE);
  EXPECT_EQ(prl_fclose(h), 0);
  prl_rel_ent(h);
}

}  // namespace
