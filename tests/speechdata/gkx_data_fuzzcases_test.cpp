// GKX files that the fuzzer (fuzz/fuzz_gkx.cpp) found on distinct failure
// paths, kept under tests/data/fuzz/gkx: mostly
// headers whose counts (often in the other byte order) ask for far more than
// the file holds. Each read must fail with the section's message and keep no
// arrays, without trying to allocate what the counts ask; the file that
// needs the default conversion with H4 other than 8 ends the program with
// status 3.
#include <gtest/gtest.h>

#include <string>

#include "speechdata/gkx_data.h"

namespace {

struct ReadCase {
  const char* file;     // under tests/data/fuzz/<format>/, without extension
  const char* message;  // first line of the two-line message on standard error
};

constexpr ReadCase kGkxCases[] = {
    {"cut_in_header", "gkx2_read - ERREUR lors de la lecture des tailles du modele"},
    {"cut_in_file_names", "gkx2_read - ERREUR lors de la lecture des noms des fichiers"},
    {"cut_in_training_params",
     "gkx2_read - ERREUR lors de la lecture des parametres d'apprentissage"},
    {"cut_in_normalisation",
     "gkx2_read - ERREUR lors de la lecture des coefficients de normalisation"},
    {"cut_in_entries", "gkx2_read - ERREUR lors de la lecture des entrees (applications)"},
    {"cut_in_states_transitions",
     "gkx2_read - ERREUR lors de la lecture des etats ou des transitions"},
    {"cut_in_units", "gkx2_read - ERREUR lors de la lecture des unites (lexicales)"},
    {"cut_in_extension_header", "gkx2_read - ERREUR lors de la lecture des tailles de l'extension"},
    {"cut_in_statistics",
     "gkx2_read - ERREUR lors de la lecture des statistiques globales (coefficients)"},
    {"cut_in_distributions", "gkx2_read - ERREUR lors de la lecture des fonctions (distributions)"},
    {"cut_in_words", "gkx2_read - ERREUR lors de la lecture des mots du vocabulaire"},
    {"unknown_extension_version",
     "gkx2_read - ERREUR lors de la lecture de l'extension (version inconnue)."},
};

std::string casePath(const char* format, const char* file) {
  return std::string(SPEECH_SOURCE_DIR "/tests/data/fuzz/") + format + "/" + file + "." + format;
}

// The two lines of a failed read: the message, then the file line.
std::string expectedMessage(const char* first, const std::string& path) {
  return "\n" + std::string(first) + "\n        Fichier modele : " + path + "\n";
}

TEST(GkxFuzzCases, CorruptFilesFailWithTheirSectionMessageAndKeepNoArrays) {
  for (const ReadCase& c : kGkxCases) {
    SCOPED_TRACE(c.file);
    const std::string path = casePath("gkx", c.file);
    GkxModel m{};
    testing::internal::CaptureStderr();
    const int r = gkx2_read(path.c_str(), &m);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, 0);
    EXPECT_EQ(err, expectedMessage(c.message, path));
    EXPECT_EQ(m.entries, nullptr);
    EXPECT_EQ(m.states, nullptr);
    EXPECT_EQ(m.trans, nullptr);
    EXPECT_EQ(m.means, nullptr);
    EXPECT_EQ(m.ext.stateText, nullptr);
    EXPECT_EQ(m.ext.convTable, nullptr);
    gkx2_free(&m);
  }
}

// A header of the other byte order with H4 = 1 once reversed, and a file
// that ends after the model part: the default conversion cannot be built.
TEST(GkxFuzzCasesDeathTest, DefaultConversionWithOtherCoefficientCountEndsWithStatus3) {
  const std::string path = casePath("gkx", "default_conversion_h4_not_8");
  EXPECT_EXIT(
      {
        GkxModel m{};
        gkx2_read(path.c_str(), &m);
      },
      testing::ExitedWithCode(3),
      "gkx2_read - ERREUR definition des coefficients par defaut.\n"
      "\t1 coefficients par gaussienne au lieu de 8 !\n");
}

}  // namespace
