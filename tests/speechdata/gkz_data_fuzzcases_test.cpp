// GKZ files that the fuzzer (fuzz/fuzz_gkz.cpp) found on distinct failure
// paths, kept under tests/data/fuzz/gkz: mostly headers whose counts (often
// in the other byte order) ask for far more than the file holds. Each read
// must fail with the section's message and keep no arrays, without trying to
// allocate what the counts ask; the file that needs the default conversion
// with H4 other than 8 ends the program with status 3.
#include <gtest/gtest.h>

#include <string>

#include "speechdata/gkz_data.h"

namespace {

struct ReadCase {
  const char* file;     // under tests/data/fuzz/<format>/, without extension
  const char* message;  // first line of the two-line message on standard error
};

constexpr ReadCase kGkzCases[] = {
    {"cut_in_header", "gkz_read - ERREUR lors de la lecture des tailles du modele"},
    {"cut_in_gaussian_counts",
     "gkz_read - ERREUR lors de la lecture du nombre de gaussiennes par dis."},
    {"cut_in_model_word", "gkz_read - ERREUR lors de la lecture du modele GKZ"},
    {"cut_in_file_names", "gkz_read - ERREUR lors de la lecture des noms des fichiers"},
    {"cut_in_training_params",
     "gkz_read - ERREUR lors de la lecture des parametres d'apprentissage"},
    {"cut_in_normalisation",
     "gkz_read - ERREUR lors de la lecture des coefficients de normalisation"},
    {"cut_in_entries", "gkz_read - ERREUR lors de la lecture des entrees (applications)"},
    {"cut_in_extension_header", "gkz_read - ERREUR lors de la lecture des tailles de l'extension"},
    {"cut_in_states_transitions",
     "gkz_read - ERREUR lors de la lecture des etats ou des transitions"},
    {"cut_in_units", "gkz_read - ERREUR lors de la lecture des unites (lexicales)"},
    {"cut_in_statistics",
     "gkz_read - ERREUR lors de la lecture des statistiques globales (coefficients)"},
    {"cut_in_words", "gkz_read - ERREUR lors de la lecture des mots du vocabulaire"},
    {"cut_in_distributions", "gkz_read - ERREUR lors de la lecture des fonctions (distributions)"},
};

std::string casePath(const char* format, const char* file) {
  return std::string(SPEECH_SOURCE_DIR "/tests/data/fuzz/") + format + "/" + file + "." + format;
}

// The two lines of a failed read: the message, then the file line.
std::string expectedMessage(const char* first, const std::string& path) {
  return "\n" + std::string(first) + "\n        Fichier modele : " + path + "\n";
}

TEST(GkzFuzzCases, CorruptFilesFailWithTheirSectionMessageAndKeepNoArrays) {
  for (const ReadCase& c : kGkzCases) {
    SCOPED_TRACE(c.file);
    const std::string path = casePath("gkz", c.file);
    GkzModel m{};
    testing::internal::CaptureStderr();
    const int r = gkz_read(path.c_str(), &m);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, 0);
    EXPECT_EQ(err, expectedMessage(c.message, path));
    EXPECT_EQ(m.gaussCounts, nullptr);
    EXPECT_EQ(m.entries, nullptr);
    EXPECT_EQ(m.states, nullptr);
    EXPECT_EQ(m.distribs, nullptr);
    EXPECT_EQ(m.means, nullptr);
    EXPECT_EQ(m.ext.convTable, nullptr);
    gkz_free(&m);
  }
}

// H4 = 0 in host order, no extension.
TEST(GkzFuzzCasesDeathTest, DefaultConversionWithOtherCoefficientCountEndsWithStatus3) {
  const std::string path = casePath("gkz", "default_conversion_h4_not_8");
  EXPECT_EXIT(
      {
        GkzModel m{};
        gkz_read(path.c_str(), &m);
      },
      testing::ExitedWithCode(3),
      "gkz_coef_default - ERREUR definition des coefficients par defaut.\n"
      "\t0 coefficients par gaussienne au lieu de 8 !\n");
}

}  // namespace
