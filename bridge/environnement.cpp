/*
 * Loads a fixed sequence of numbers from a text file into program-wide variables, and can print
 * them back. One table drives the work: its order is the file order and each row points to the
 * variable to fill, so loading, defaults and dump walk the same rows. Names in the file are not
 * compared with anything; the loader looks for the next lone "=" and parses what follows. Three
 * rows trigger extra work as soon as they are read: the output stream, the address text and the
 * squared zone count.
 */
#include "bridge/environnement.h"

#include <cstdlib>

#include "bridge/internal/blanc.h"

char* ADRESSE_IP = nullptr;
int PORT = 0;
int NB_ZONES_DETECTION = 0;
FILE* altout = nullptr;

// On a first load, a value whose text does not parse keeps the zero given here; the defaults of
// the table are applied only when the file cannot be opened.
int FLUX_SORTIE = 0;
int TAILLE_TETE = 0;
int TAILLE_MAIN = 0;
float DECALAGE_POSITION_TETE_Y = 0;
float DECALAGE_POSITION_TETE_Z = 0;
float DISTANCE_TETEMAIN_MIN_Z = 0;
float DISTANCE_TETEMAIN_MAX_Z = 0;
float DISTANCE_DEVANTTETE_MIN = 0;
float Z_MIN_INTERMAIN_OCCULTATIONS = 0;
float DISTANCE_SOUSTETE_MIN = 0;
float AMORTISSEMENT_DEPLACEMENT = 0;
float XE_MIN = 0;
float XE_MAX = 0;
float YE_MIN = 0;
float YE_MAX = 0;
float ZE_MIN = 0;
float ZE_MAX = 0;
float TAILLE_IMAGE_X = 0;
float TAILLE_IMAGE_Y = 0;
float DISTANCE_Z_CAMERA_IMAGE = 0;
float DISTANCE_X_CAMERA_CENTREIMAGE = 0;
float DISTANCE_Y_CAMERA_HAUTIMAGE = 0;
float ANGLE_CAMERA = 0;
float HAUTEUR_CAMERA = 0;
int B_RED = 0;
int B_BLUE = 0;
int B_EXPOSURE = 0;
int RESOLUTION_CAMERA_X = 0;
int RESOLUTION_CAMERA_Y = 0;
int ECHANTILLONAGE_ZONES_DETECTION = 0;
int BLOC_FILTRE = 0;
int LARGEUR_VISAGE_DE_BASE = 0;
int VARIATION_LARGEUR_VISAGE = 0;
float SEUIL_CADRE_MVT = 0;
float SEUIL_CADRE_CHAIR = 0;
float FACTEUR_ADAPTATION_TAILLE_DISTANCE = 0;
int TAILLE_FENETRE_DETECTION_MAIN = 0;
int TAILLE_FENETRE_DETECTION_MAIN_MIN = 0;
int TAILLE_FENETRE_DETECTION_MAIN_MAX = 0;
float TAILLE_REELLE_MAIN = 0;
float DISTANCE_TETEMAIN_MAX = 0;
float FACTEUR_ADAPTATION_FOND = 0;
float SEUIL_Y = 0;
float SEUIL_UV = 0;
float DISPARITE_MAX_DERRIERE_TETE = 0;
float DISPARITE_MAX_DERRIERE_MAIN = 0;
float SEUIL_CHAIR_DETECTION_MAIN = 0;
float SEUIL_MVT_DETECTION_MAIN = 0;
float SEUIL_CONFIANCE_DETECTION_MAIN = 0;
float SEUIL_COMPTE_MVT_ZONES = 0;
float SEUIL_COMPTE_CHAIRDISP_ZONES = 0;
float DISTANCE_TETEBRAS_MIN = 0;
float DISTANCE_INTERPIXEL_MAX = 0;
float NORMALISATION_PROFONDEUR_MAXIMALE = 0;
int SEUIL_MIN_VOISIN_FILTRAGE_CHAIR = 0;
int MASQUE_STEREO = 0;
float UNIQUENESS_VALIDATION = 0;
float TEXTURE_VALIDATION = 0;

namespace {

// The address octets (values 2 to 5) and the text built from them.
int env_octets[4] = {0, 0, 0, 0};
// Four ints of up to 11 characters, three dots and the zero byte need 48 bytes, so the text fits
// whatever numbers the file gives.
char env_adresse[50];

// One value of the file: its key (null for the unnamed octets and port), its
// variable (exactly one of the two pointers is set) and its default (0 for
// the values that have none).
struct EnvValeur {
  const char* cle;
  int* entier;
  float* reel;
  double defaut;
};

// The # operator makes the variable's name its printed key too, so renaming a variable changes the
// dump.
#define ENV_INT(name, def) \
  { #name, &name, nullptr, def }
#define ENV_FLOAT(name, def) \
  { #name, nullptr, &name, def }

// Must equal the number of rows: with a larger count the extra rows would hold two null pointers.
// Inserting or moving a row changes which "=" of the file feeds each variable and can shift the
// kIndice constants below.
constexpr int kNbValeurs = 63;

const EnvValeur env_valeurs[kNbValeurs] = {
    ENV_INT(FLUX_SORTIE, 1),
    {nullptr, &env_octets[0], nullptr, 0.0},
    {nullptr, &env_octets[1], nullptr, 0.0},
    {nullptr, &env_octets[2], nullptr, 0.0},
    {nullptr, &env_octets[3], nullptr, 0.0},
    {nullptr, &PORT, nullptr, 0.0},
    ENV_INT(TAILLE_TETE, 10),
    ENV_INT(TAILLE_MAIN, 5),
    ENV_FLOAT(DECALAGE_POSITION_TETE_Y, 0.5),
    ENV_FLOAT(DECALAGE_POSITION_TETE_Z, 0.0),
    ENV_FLOAT(DISTANCE_TETEMAIN_MIN_Z, -0.2),
    ENV_FLOAT(DISTANCE_TETEMAIN_MAX_Z, 0.9),
    ENV_FLOAT(DISTANCE_DEVANTTETE_MIN, 0.25),
    ENV_FLOAT(Z_MIN_INTERMAIN_OCCULTATIONS, 0.05),
    ENV_FLOAT(DISTANCE_SOUSTETE_MIN, 0.2),
    ENV_FLOAT(AMORTISSEMENT_DEPLACEMENT, 0.0),
    ENV_FLOAT(XE_MIN, -1.3),
    ENV_FLOAT(XE_MAX, 1.3),
    ENV_FLOAT(YE_MIN, -0.7),
    ENV_FLOAT(YE_MAX, 1.6),
    ENV_FLOAT(ZE_MIN, 0.0),
    ENV_FLOAT(ZE_MAX, 3.3),
    ENV_FLOAT(TAILLE_IMAGE_X, 0.879),
    ENV_FLOAT(TAILLE_IMAGE_Y, 0.62),
    ENV_FLOAT(DISTANCE_Z_CAMERA_IMAGE, 0.07),
    ENV_FLOAT(DISTANCE_X_CAMERA_CENTREIMAGE, 0.02),
    ENV_FLOAT(DISTANCE_Y_CAMERA_HAUTIMAGE, 0.116),
    ENV_FLOAT(ANGLE_CAMERA, 2.31),
    {"HAUTEUR_CAMERA", nullptr, &HAUTEUR_CAMERA, 0.0},
    ENV_INT(B_RED, 144),
    ENV_INT(B_BLUE, 147),
    ENV_INT(B_EXPOSURE, 400),
    ENV_INT(RESOLUTION_CAMERA_X, 320),
    ENV_INT(RESOLUTION_CAMERA_Y, 240),
    ENV_INT(ECHANTILLONAGE_ZONES_DETECTION, 8),
    ENV_INT(BLOC_FILTRE, 4),
    ENV_INT(LARGEUR_VISAGE_DE_BASE, 15),
    ENV_INT(VARIATION_LARGEUR_VISAGE, 6),
    ENV_FLOAT(SEUIL_CADRE_MVT, 0.3),
    ENV_FLOAT(SEUIL_CADRE_CHAIR, 0.7),
    ENV_FLOAT(FACTEUR_ADAPTATION_TAILLE_DISTANCE, 272.7),
    ENV_INT(TAILLE_FENETRE_DETECTION_MAIN, 8),
    ENV_INT(TAILLE_FENETRE_DETECTION_MAIN_MIN, 13),
    ENV_INT(TAILLE_FENETRE_DETECTION_MAIN_MAX, 26),
    ENV_FLOAT(TAILLE_REELLE_MAIN, 0.1),
    ENV_FLOAT(DISTANCE_TETEMAIN_MAX, 1.1),
    ENV_FLOAT(FACTEUR_ADAPTATION_FOND, 0.02),
    ENV_FLOAT(SEUIL_Y, 70.0),
    ENV_FLOAT(SEUIL_UV, 25.0),
    ENV_FLOAT(DISPARITE_MAX_DERRIERE_TETE, 0.2),
    ENV_FLOAT(DISPARITE_MAX_DERRIERE_MAIN, 0.1),
    ENV_FLOAT(SEUIL_CHAIR_DETECTION_MAIN, 0.6),
    ENV_FLOAT(SEUIL_MVT_DETECTION_MAIN, 0.1),
    ENV_FLOAT(SEUIL_CONFIANCE_DETECTION_MAIN, 0.6),
    ENV_FLOAT(SEUIL_COMPTE_MVT_ZONES, 0.05),
    ENV_FLOAT(SEUIL_COMPTE_CHAIRDISP_ZONES, 0.1),
    ENV_FLOAT(DISTANCE_TETEBRAS_MIN, 0.1),
    ENV_FLOAT(DISTANCE_INTERPIXEL_MAX, 0.05),
    ENV_FLOAT(NORMALISATION_PROFONDEUR_MAXIMALE, 2.5),
    ENV_INT(SEUIL_MIN_VOISIN_FILTRAGE_CHAIR, 6),
    ENV_INT(MASQUE_STEREO, 15),
    ENV_FLOAT(UNIQUENESS_VALIDATION, 0.8),
    ENV_FLOAT(TEXTURE_VALIDATION, 0.8),
};

#undef ENV_INT
#undef ENV_FLOAT

// Zero-based rows of the table, for values 1, 5 and 35 of the file.
constexpr int kIndiceFlux = 0;
constexpr int kIndiceDernierOctet = 4;
constexpr int kIndiceEchantillonage = 34;

// Reads the next white-space-separated token and tells whether it is exactly
// "=". The token is not stored, so a token of any length is skipped safely.
// Returns false at the end of the file when no token was found.
bool env_jeton_suivant(FILE* f, bool* egal) {
  int c = getc(f);
  while (c != EOF && est_blanc(c)) c = getc(f);
  if (c == EOF) return false;
  size_t longueur = 0;
  bool que_egal = true;
  // Blanks around the sign matter: "A = 5" yields a lone "=", while "A=5" is a single token that
  // does not count, so the search goes on to a later "=".
  for (; c != EOF && !est_blanc(c); c = getc(f)) {
    que_egal = que_egal && c == '=';
    ++longueur;
  }
  if (c != EOF) ungetc(c, f);
  *egal = que_egal && longueur == 1;
  return true;
}

// Skips tokens up to the next "=" token. False at the end of the file.
bool env_cherche_egal(FILE* f) {
  bool egal = false;
  while (env_jeton_suivant(f, &egal)) {
    if (egal) return true;
  }
  return false;
}

// Opens altout on `descriptor`, keeping the stream already open on it.
void env_ouvre_altout(int descriptor) {
  if (altout != nullptr && fileno(altout) == descriptor) return;
  // fdopen gives null for a descriptor that is not open, so altout can be null afterwards.
  altout = fdopen(descriptor, "w");
}

// The square wraps like the 32-bit product instead of overflowing a signed int.
int env_carre(int n) {
  // 8 gives 64; 65536 gives 0, since the product wraps modulo 2^32.
  unsigned u = static_cast<unsigned>(n);
  return static_cast<int>(u * u);
}

void env_construit_adresse() {
  snprintf(env_adresse, sizeof env_adresse, "%d.%d.%d.%d", env_octets[0], env_octets[1],
           env_octets[2], env_octets[3]);
  // Points at the static buffer, so a later load rewrites the text behind a pointer already handed
  // out.
  ADRESSE_IP = env_adresse;
}

void env_valeurs_par_defaut() {
  for (const EnvValeur& v : env_valeurs) {
    if (v.entier != nullptr) *v.entier = static_cast<int>(v.defaut);
    if (v.reel != nullptr) *v.reel = static_cast<float>(v.defaut);
  }
  ADRESSE_IP = nullptr;
  // Has to follow the loop, which sets the side to be squared: 8 by default, hence 64 zones.
  NB_ZONES_DETECTION = env_carre(ECHANTILLONAGE_ZONES_DETECTION);
  env_ouvre_altout(FLUX_SORTIE);
}

[[noreturn]] void env_valeur_manquante(FILE* f) {
  printf("\n!!! Erreur dans le fichier de config pointage.cfg: il manque une valeur !!!\n\n");
  fflush(stdout);
  fclose(f);
  exit(0);
}

// Reads value `i` after its "=". An unparsable value leaves the variable as it
// was; the end of the file right after the "=" is a missing value.
void env_lit_valeur(FILE* f, int i) {
  const EnvValeur& v = env_valeurs[i];
  // fscanf returns 0 on text such as "abc", which stays in the stream and is skipped as an
  // ordinary token by the next search. "0.5" read into an int gives 0 and leaves ".5", skipped the
  // same way.
  int lus = v.entier != nullptr ? fscanf(f, "%d", v.entier) : fscanf(f, "%f", v.reel);
  if (lus == EOF) env_valeur_manquante(f);
  if (i == kIndiceFlux) env_ouvre_altout(FLUX_SORTIE);
  // The octets are read in order, so the other three are already in place at this row.
  if (i == kIndiceDernierOctet) env_construit_adresse();
  if (i == kIndiceEchantillonage) NB_ZONES_DETECTION = env_carre(ECHANTILLONAGE_ZONES_DETECTION);
}

}  // namespace

void ChargerEnvironnement(const char* path) {
  FILE* f = fopen(path, "r");
  if (f == nullptr) {
    printf(
        "!!! ATTENTION : aucun fichier de configuration d'environnement n'a \351t\351 "
        "trouv\351, valeur des param\350tres par d\351faut !!!\n");
    fflush(stdout);
    env_valeurs_par_defaut();
    return;
  }
  printf("--- Lecture du fichier de config: %s ---\n", path);
  fflush(stdout);
  for (int i = 0; i < kNbValeurs; ++i) {
    // Running out of "=" tokens ends the program here, although the values read so far have
    // already been stored.
    if (!env_cherche_egal(f)) env_valeur_manquante(f);
    env_lit_valeur(f, i);
  }
  fclose(f);
  printf("--- Fin de lecture du fichier de config ---\n");
  fflush(stdout);
}

void DumpEnvironnement() {
  printf("---Variables d'environnement: ---\n");
  for (int i = 0; i < kNbValeurs; ++i) {
    const EnvValeur& v = env_valeurs[i];
    // The four octets and the port have no key, so 58 of the 63 rows are printed.
    if (v.cle == nullptr) continue;
    if (v.entier != nullptr)
      printf("%s = %d \n", v.cle, *v.entier);
    else
      printf("%s = %f \n", v.cle, static_cast<double>(*v.reel));
    if (i == kIndiceEchantillonage) printf("NB_ZONES_DETECTION = %d \n", NB_ZONES_DETECTION);
  }
  fflush(stdout);
}
