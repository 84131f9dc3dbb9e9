// The positional configuration file: every one of the 63 values in its place,
// the defaults of a missing file, tolerant names, unparsable values, a short
// file, and the listing.
#include "bridge/environnement.h"

#include <gtest/gtest.h>

#include "bridge_support.h"

namespace {

using namespace bridge_test;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Where each value of the file lands; the octets and the port are checked
// through ADRESSE_IP and PORT.
struct Slot {
  // At most one of the two pointers is set, and it gives the type of the value. Both are null for
  // the four octets, places 2 to 5, so a test must not follow `f` there.
  int* i;
  float* f;
};
// Entry n - 1 describes the n-th value of the file. The order is what matters, because values are
// matched by position and not by name: HAUTEUR_CAMERA, the 29th value, is kSlots[28].
const Slot kSlots[63] = {
    {&FLUX_SORTIE, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {&PORT, nullptr},
    {&TAILLE_TETE, nullptr},
    {&TAILLE_MAIN, nullptr},
    {nullptr, &DECALAGE_POSITION_TETE_Y},
    {nullptr, &DECALAGE_POSITION_TETE_Z},
    {nullptr, &DISTANCE_TETEMAIN_MIN_Z},
    {nullptr, &DISTANCE_TETEMAIN_MAX_Z},
    {nullptr, &DISTANCE_DEVANTTETE_MIN},
    {nullptr, &Z_MIN_INTERMAIN_OCCULTATIONS},
    {nullptr, &DISTANCE_SOUSTETE_MIN},
    {nullptr, &AMORTISSEMENT_DEPLACEMENT},
    {nullptr, &XE_MIN},
    {nullptr, &XE_MAX},
    {nullptr, &YE_MIN},
    {nullptr, &YE_MAX},
    {nullptr, &ZE_MIN},
    {nullptr, &ZE_MAX},
    {nullptr, &TAILLE_IMAGE_X},
    {nullptr, &TAILLE_IMAGE_Y},
    {nullptr, &DISTANCE_Z_CAMERA_IMAGE},
    {nullptr, &DISTANCE_X_CAMERA_CENTREIMAGE},
    {nullptr, &DISTANCE_Y_CAMERA_HAUTIMAGE},
    {nullptr, &ANGLE_CAMERA},
    {nullptr, &HAUTEUR_CAMERA},
    {&B_RED, nullptr},
    {&B_BLUE, nullptr},
    {&B_EXPOSURE, nullptr},
    {&RESOLUTION_CAMERA_X, nullptr},
    {&RESOLUTION_CAMERA_Y, nullptr},
    {&ECHANTILLONAGE_ZONES_DETECTION, nullptr},
    {&BLOC_FILTRE, nullptr},
    {&LARGEUR_VISAGE_DE_BASE, nullptr},
    {&VARIATION_LARGEUR_VISAGE, nullptr},
    {nullptr, &SEUIL_CADRE_MVT},
    {nullptr, &SEUIL_CADRE_CHAIR},
    {nullptr, &FACTEUR_ADAPTATION_TAILLE_DISTANCE},
    {&TAILLE_FENETRE_DETECTION_MAIN, nullptr},
    {&TAILLE_FENETRE_DETECTION_MAIN_MIN, nullptr},
    {&TAILLE_FENETRE_DETECTION_MAIN_MAX, nullptr},
    {nullptr, &TAILLE_REELLE_MAIN},
    {nullptr, &DISTANCE_TETEMAIN_MAX},
    {nullptr, &FACTEUR_ADAPTATION_FOND},
    {nullptr, &SEUIL_Y},
    {nullptr, &SEUIL_UV},
    {nullptr, &DISPARITE_MAX_DERRIERE_TETE},
    {nullptr, &DISPARITE_MAX_DERRIERE_MAIN},
    {nullptr, &SEUIL_CHAIR_DETECTION_MAIN},
    {nullptr, &SEUIL_MVT_DETECTION_MAIN},
    {nullptr, &SEUIL_CONFIANCE_DETECTION_MAIN},
    {nullptr, &SEUIL_COMPTE_MVT_ZONES},
    {nullptr, &SEUIL_COMPTE_CHAIRDISP_ZONES},
    {nullptr, &DISTANCE_TETEBRAS_MIN},
    {nullptr, &DISTANCE_INTERPIXEL_MAX},
    {nullptr, &NORMALISATION_PROFONDEUR_MAXIMALE},
    {&SEUIL_MIN_VOISIN_FILTRAGE_CHAIR, nullptr},
    {&MASQUE_STEREO, nullptr},
    {nullptr, &UNIQUENESS_VALIDATION},
    {nullptr, &TEXTURE_VALIDATION},
};

// Loads `texte` as a configuration file; returns standard output.
std::string Load(const TempDir& dir, const std::string& texte) {
  // WriteFile has closed the stream when it returns, so the whole text is on disk before the load.
  // Capturing starts after that and covers the load alone.
  WriteFile(dir / "pointage.cfg", texte);
  CaptureStdout();
  ChargerEnvironnement((dir / "pointage.cfg").c_str());
  return GetCapturedStdout();
}

// A file whose value i (from 1) is i + 1000 (integers) or i + 0.5 (floats),
// address 192.168.1.20, port 8080, FLUX_SORTIE 1.
std::string DistinctFile(const char* fin = "\n") {
  // Distinct values make a shift or a swap visible: place 7 holds 1007 and place 9 holds 9.5. The
  // halves are exact in a float, so no rounding hides an error. `fin` replaces the line end after
  // the last value only.
  std::string s;
  for (int i = 1; i <= 63; ++i) {
    std::string v;
    if (i == 1)
      v = "1";
    else if (i >= 2 && i <= 5)
      v = std::to_string(std::vector<int>{192, 168, 1, 20}[i - 2]);
    else if (i == 6)
      v = "8080";
    else if (kSlots[i - 1].i != nullptr)
      v = std::to_string(i + 1000);
    else
      v = std::to_string(i) + ".5";
    s += "NOM" + std::to_string(i) + " = " + v + (i == 63 ? fin : "\n");
  }
  return s;
}

TEST(Environnement, EveryValueInItsPlace) {
  TempDir dir;
  // Without a final line end, the last number is cut off by the end of the file, and it must still
  // count as read.
  for (const char* fin : {"\n", ""}) {  // also a file ending right after its last value
    SCOPED_TRACE(*fin ? "line end" : "no line end");
    std::string out = Load(dir, DistinctFile(fin));
    EXPECT_EQ(out, "--- Lecture du fichier de config: " + (dir / "pointage.cfg") +
                       " ---\n--- Fin de lecture du fichier de config ---\n");
    ASSERT_NE(ADRESSE_IP, nullptr);
    EXPECT_STREQ(ADRESSE_IP, "192.168.1.20");
    EXPECT_EQ(PORT, 8080);
    EXPECT_EQ(FLUX_SORTIE, 1);
    // ASSERT stops the test here when the stream is null, because fileno must not be given a null
    // pointer. FLUX_SORTIE 1 is expected to select descriptor 1, standard output.
    ASSERT_NE(altout, nullptr);
    EXPECT_EQ(fileno(altout), 1);
    // The first six places were checked by name above; from place 7 on, the table gives the
    // variable and its type.
    for (int i = 7; i <= 63; ++i) {
      SCOPED_TRACE(i);
      if (kSlots[i - 1].i != nullptr)
        EXPECT_EQ(*kSlots[i - 1].i, i + 1000);
      else
        EXPECT_FLOAT_EQ(*kSlots[i - 1].f, static_cast<float>(i + 0.5));
    }
    // This count is not in the file: it is the square of ECHANTILLONAGE_ZONES_DETECTION, whose
    // place 35 holds 1035.
    EXPECT_EQ(NB_ZONES_DETECTION, 1035 * 1035);
  }
}

TEST(Environnement, MissingFileGivesDefaults) {
  TempDir dir;
  Load(dir, DistinctFile());  // values from an earlier load must not remain
  CaptureStdout();
  ChargerEnvironnement((dir / "absent.cfg").c_str());
  EXPECT_EQ(GetCapturedStdout(),
            "!!! ATTENTION : aucun fichier de configuration d'environnement n'a \351t\351 "
            "trouv\351, valeur des param\350tres par d\351faut !!!\n");
  // The address has no default: the pointer becomes null again and the port 0, even after a load
  // that had set both.
  EXPECT_EQ(ADRESSE_IP, nullptr);
  EXPECT_EQ(PORT, 0);
  EXPECT_EQ(HAUTEUR_CAMERA, 0.0f);
  EXPECT_EQ(FLUX_SORTIE, 1);
  ASSERT_NE(altout, nullptr);
  EXPECT_EQ(fileno(altout), 1);
  // Places 1 to 6 and 29 are not in this table. FLUX_SORTIE, the address, PORT and HAUTEUR_CAMERA
  // are checked by name above.
  struct Case {
    int index;  // 1-based place in the file
    double value;
  } cases[] = {
      {7, 10},    {8, 5},     {9, 0.5},    {10, 0.0},  {11, -0.2}, {12, 0.9},   {13, 0.25},
      {14, 0.05}, {15, 0.2},  {16, 0.0},   {17, -1.3}, {18, 1.3},  {19, -0.7},  {20, 1.6},
      {21, 0.0},  {22, 3.3},  {23, 0.879}, {24, 0.62}, {25, 0.07}, {26, 0.02},  {27, 0.116},
      {28, 2.31}, {30, 144},  {31, 147},   {32, 400},  {33, 320},  {34, 240},   {35, 8},
      {36, 4},    {37, 15},   {38, 6},     {39, 0.3},  {40, 0.7},  {41, 272.7}, {42, 8},
      {43, 13},   {44, 26},   {45, 0.1},   {46, 1.1},  {47, 0.02}, {48, 70.0},  {49, 25.0},
      {50, 0.2},  {51, 0.1},  {52, 0.6},   {53, 0.1},  {54, 0.6},  {55, 0.05},  {56, 0.1},
      {57, 0.1},  {58, 0.05}, {59, 2.5},   {60, 6},    {61, 15},   {62, 0.8},   {63, 0.8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    // The index counts from 1 as in the file, hence the - 1. The expected value is narrowed to the
    // variable's type before the comparison, since a default such as 0.3 differs between float and
    // double.
    const Slot& s = kSlots[c.index - 1];
    if (s.i != nullptr)
      EXPECT_EQ(*s.i, static_cast<int>(c.value));
    else
      EXPECT_FLOAT_EQ(*s.f, static_cast<float>(c.value));
  }
  // The derived count follows the default too: 8 * 8 = 64.
  EXPECT_EQ(NB_ZONES_DETECTION, 64);
}

TEST(Environnement, OnlyTheEqualsTokensCount) {
  TempDir dir;
  std::vector<std::string> v = ConfigValues(4242);
  // Index 34 is place 35. A small value keeps the derived count easy to check: 5 * 5 = 25.
  v[34] = "5";  // ECHANTILLONAGE_ZONES_DETECTION
  // Misspelt names, several words or none before "=", values glued to other
  // text, a name longer than any buffer, tabs and carriage returns.
  std::string s;
  // Only an "=" standing alone between blanks announces a value. In the first entry "=x" is glued
  // to text and must be passed over, or all later values would shift by one place. Entries with i
  // % 3 == 0 end with a space, so the next one starts on the same line. In the last form the
  // number is read up to the first letter: "4242commentaire" gives 4242.
  for (size_t i = 0; i < v.size(); ++i) {
    if (i == 0)
      s += std::string(5000, 'N') + "=x " + " =\t" + v[i] + "\r\n";
    else if (i % 3 == 0)
      s += "= " + v[i] + " ";
    else if (i % 3 == 1)
      s += "mot un deux =" + std::string("\n") + v[i] + "\n";
    else
      s += "CLE =" + std::string(" ") + v[i] + "commentaire\n";
  }
  Load(dir, s);
  ASSERT_NE(ADRESSE_IP, nullptr);
  EXPECT_STREQ(ADRESSE_IP, "127.0.0.1");
  EXPECT_EQ(PORT, 4242);
  EXPECT_EQ(TAILLE_TETE, 7);
  EXPECT_EQ(ECHANTILLONAGE_ZONES_DETECTION, 5);
  EXPECT_EQ(NB_ZONES_DETECTION, 25);
  EXPECT_FLOAT_EQ(TEXTURE_VALIDATION, 63.0f);
}

TEST(Environnement, UnparsableValueKeepsItsPreviousValue) {
  TempDir dir;
  // The first load provides the values that must survive: 1007 in place 7 and 9.5 in place 9.
  Load(dir, DistinctFile());
  std::vector<std::string> v = ConfigValues(80);
  v[6] = "abc";  // TAILLE_TETE
  v[8] = "-x";   // DECALAGE_POSITION_TETE_Y
  // Octets are not checked against 0 to 255, so 300 appears as it is in the address.
  v[1] = "300";  // first octet out of range, written unchanged
  Load(dir, ConfigText(v));
  EXPECT_EQ(TAILLE_TETE, 1007);
  EXPECT_FLOAT_EQ(DECALAGE_POSITION_TETE_Y, 9.5f);
  // An unreadable value still uses up its place: the 8 after "abc" lands in TAILLE_MAIN and
  // nothing shifts.
  EXPECT_EQ(TAILLE_MAIN, 8);
  EXPECT_STREQ(ADRESSE_IP, "300.0.0.1");
}

// A short file ends the program with status 0, so the status alone does not tell this failure from
// a normal end; the message does.
TEST(Environnement, MissingValueEndsTheProgram) {
  TempDir dir;
  std::vector<std::string> v = ConfigValues(80);
  // Leaves 62 values. The second case then adds a 63rd "=" with nothing after it, which must count
  // as missing as well.
  v.pop_back();
  struct Case {
    const char* name;
    std::string texte;
  } cases[] = {
      {"62 values", ConfigText(v)},
      {"last = ends the file", ConfigText(v) + "TEXTURE_VALIDATION ="},
      {"empty file", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir / "court.cfg", c.texte);
    // The directory name is random, so the expected pattern accepts any path before court.cfg.
    std::string chemin = dir / "court.cfg";
    // The message goes to standard output: redirect it to stderr in the child
    // so the death test can match it.
    EXPECT_EXIT(
        {
          dup2(2, 1);
          ChargerEnvironnement(chemin.c_str());
        },
        testing::ExitedWithCode(0),
        "--- Lecture du fichier de config: .*court.cfg ---\n\n!!! Erreur dans le fichier de "
        "config pointage.cfg: il manque une valeur !!!\n\n");
  }
}

TEST(Environnement, DumpListsFiftyNineLines) {
  TempDir dir;
  Load(dir, DistinctFile());
  CaptureStdout();
  DumpEnvironnement();
  std::string out = GetCapturedStdout();
  std::vector<std::string> lines;
  std::stringstream ss(out);
  for (std::string l; std::getline(ss, l);) lines.push_back(l);
  // One heading and 59 variables: the 63 values without the four octets and the port make 58, and
  // NB_ZONES_DETECTION adds one.
  ASSERT_EQ(lines.size(), 60u);
  EXPECT_EQ(lines[0], "---Variables d'environnement: ---");
  EXPECT_EQ(lines[1], "FLUX_SORTIE = 1 ");
  EXPECT_EQ(lines[2], "TAILLE_TETE = 1007 ");
  EXPECT_EQ(lines[4], "DECALAGE_POSITION_TETE_Y = 9.500000 ");
  EXPECT_EQ(lines[24], "HAUTEUR_CAMERA = 29.500000 ");
  EXPECT_EQ(lines[30], "ECHANTILLONAGE_ZONES_DETECTION = 1035 ");
  EXPECT_EQ(lines[31], "NB_ZONES_DETECTION = 1071225 ");
  EXPECT_EQ(lines[32], "BLOC_FILTRE = 1036 ");
  EXPECT_EQ(lines[59], "TEXTURE_VALIDATION = 63.500000 ");
}

}  // namespace
