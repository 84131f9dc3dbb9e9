// Model files that the fuzzers (fuzz/fuzz_mkvgkx.cpp, fuzz/fuzz_mkvgkz.cpp)
// found: files that the model readers accept but that make no usable model
// (a conversion divisor of 0, a negative context, a normalisation unit of 0
// whose logarithm is not finite, a table whose outputs differ from H4, no
// Gaussian to quantise against), kept under tests/data/fuzz/mkvgkx and
// mkvgkz; and the corrupt files of the model reader cases
// (tests/data/fuzz/gkx, gkz). A bad model gives null, never a crash; the
// model reader's own ending with status 3 is kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dec/mkv_dsc.h"
#include "dec/mkv_gkx.h"
#include "dec/mkv_gkz.h"
#include "speechdata/gkx_data.h"
#include "speechdata/gkz_data.h"

namespace {

std::string casePath(const char* dir, const char* file) {
  return std::string(SPEECH_SOURCE_DIR "/tests/data/fuzz/") + dir + "/" + file;
}

constexpr const char* kRefusedGkx[] = {
    "conversion_divisor_zero.gkx",
    "negative_context_after.gkx",
    "normalisation_unit_zero.gkx",
    "outputs_differ_from_coefficients.gkx",
};

constexpr const char* kRefusedGkz[] = {
    "conversion_divisor_zero.gkz",
    "no_gaussians.gkz",
    "outputs_differ_from_coefficients.gkz",
};

constexpr const char* kCorrupt[] = {
    "cut_in_header",
    "cut_in_file_names",
    "cut_in_training_params",
    "cut_in_normalisation",
    "cut_in_entries",
    "cut_in_units",
    "cut_in_states_transitions",
    "cut_in_extension_header",
    "cut_in_statistics",
    "cut_in_words",
    "cut_in_distributions",
};

TEST(MkvGkxFuzzCases, ReadableButUnusableModelsGiveNull) {
  for (const char* file : kRefusedGkx) {
    SCOPED_TRACE(file);
    const std::string path = casePath("mkvgkx", file);
    GkxModel m{};
    ASSERT_EQ(gkx2_read(path.c_str(), &m), 1);  // the file itself reads
    gkx2_free(&m);
    EXPECT_EQ(MkvDscReadFromGkx(path.c_str()), nullptr);
  }
}

TEST(MkvGkzFuzzCases, ReadableButUnusableModelsGiveNull) {
  for (const char* file : kRefusedGkz) {
    SCOPED_TRACE(file);
    const std::string path = casePath("mkvgkz", file);
    GkzModel m{};
    ASSERT_EQ(gkz_read(path.c_str(), &m), 1);
    gkz_free(&m);
    EXPECT_EQ(MkvDscReadFromGkz(path.c_str()), nullptr);
  }
}

TEST(MkvFuzzCases, CorruptFilesGiveNull) {
  for (const char* file : kCorrupt) {
    SCOPED_TRACE(file);
    const std::string gkx = casePath("gkx", file) + ".gkx";
    const std::string gkz = casePath("gkz", file) + ".gkz";
    ASSERT_TRUE(std::filesystem::is_regular_file(gkx));
    ASSERT_TRUE(std::filesystem::is_regular_file(gkz));
    testing::internal::CaptureStderr();  // the file reader's own messages
    EXPECT_EQ(MkvDscReadFromGkx(gkx.c_str()), nullptr);
    EXPECT_EQ(MkvDscReadFromGkz(gkz.c_str()), nullptr);
    testing::internal::GetCapturedStderr();
  }
}

TEST(MkvFuzzCasesDeathTest, DefaultConversionWithOtherCoefficientCountEndsWithStatus3) {
  const std::string gkx = casePath("gkx", "default_conversion_h4_not_8.gkx");
  const std::string gkz = casePath("gkz", "default_conversion_h4_not_8.gkz");
  EXPECT_EXIT(MkvDscReadFromGkx(gkx.c_str()), testing::ExitedWithCode(3),
              "coefficients par gaussienne au lieu de 8");
  EXPECT_EXIT(MkvDscReadFromGkz(gkz.c_str()), testing::ExitedWithCode(3),
              "coefficients par gaussienne au lieu de 8");
}

}  // namespace
