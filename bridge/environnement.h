// Positional configuration file of the bridge: 63 values in a fixed order,
// each written after its own "=" token. The values are program-wide; the
// bridge itself uses FLUX_SORTIE (through altout), ADRESSE_IP and PORT, the
// others are parameters of the pointing side carried by the same file.
#pragma once

#include <cstdio>

// Derived values.
extern char* ADRESSE_IP;        // "%d.%d.%d.%d" from values 2 to 5; null when the file is missing
extern int PORT;                // value 6
extern int NB_ZONES_DETECTION;  // ECHANTILLONAGE_ZONES_DETECTION squared
extern FILE* altout;            // writable stream on the descriptor FLUX_SORTIE

// Values read from the file, in file order (the four address octets, values 2
// to 5, have no key and are kept inside the module).
extern int FLUX_SORTIE;
extern int TAILLE_TETE;
extern int TAILLE_MAIN;
extern float DECALAGE_POSITION_TETE_Y;
extern float DECALAGE_POSITION_TETE_Z;
extern float DISTANCE_TETEMAIN_MIN_Z;
extern float DISTANCE_TETEMAIN_MAX_Z;
extern float DISTANCE_DEVANTTETE_MIN;
extern float Z_MIN_INTERMAIN_OCCULTATIONS;
extern float DISTANCE_SOUSTETE_MIN;
extern float AMORTISSEMENT_DEPLACEMENT;
extern float XE_MIN;
extern float XE_MAX;
extern float YE_MIN;
extern float YE_MAX;
extern float ZE_MIN;
extern float ZE_MAX;
extern float TAILLE_IMAGE_X;
extern float TAILLE_IMAGE_Y;
extern float DISTANCE_Z_CAMERA_IMAGE;
extern float DISTANCE_X_CAMERA_CENTREIMAGE;
extern float DISTANCE_Y_CAMERA_HAUTIMAGE;
extern float ANGLE_CAMERA;
extern float HAUTEUR_CAMERA;
extern int B_RED;
extern int B_BLUE;
extern int B_EXPOSURE;
extern int RESOLUTION_CAMERA_X;
extern int RESOLUTION_CAMERA_Y;
extern int ECHANTILLONAGE_ZONES_DETECTION;
extern int BLOC_FILTRE;
extern int LARGEUR_VISAGE_DE_BASE;
extern int VARIATION_LARGEUR_VISAGE;
extern float SEUIL_CADRE_MVT;
extern float SEUIL_CADRE_CHAIR;
extern float FACTEUR_ADAPTATION_TAILLE_DISTANCE;
extern int TAILLE_FENETRE_DETECTION_MAIN;
extern int TAILLE_FENETRE_DETECTION_MAIN_MIN;
extern int TAILLE_FENETRE_DETECTION_MAIN_MAX;
extern float TAILLE_REELLE_MAIN;
extern float DISTANCE_TETEMAIN_MAX;
extern float FACTEUR_ADAPTATION_FOND;
extern float SEUIL_Y;
extern float SEUIL_UV;
extern float DISPARITE_MAX_DERRIERE_TETE;
extern float DISPARITE_MAX_DERRIERE_MAIN;
extern float SEUIL_CHAIR_DETECTION_MAIN;
extern float SEUIL_MVT_DETECTION_MAIN;
extern float SEUIL_CONFIANCE_DETECTION_MAIN;
extern float SEUIL_COMPTE_MVT_ZONES;
extern float SEUIL_COMPTE_CHAIRDISP_ZONES;
extern float DISTANCE_TETEBRAS_MIN;
extern float DISTANCE_INTERPIXEL_MAX;
extern float NORMALISATION_PROFONDEUR_MAXIMALE;
extern int SEUIL_MIN_VOISIN_FILTRAGE_CHAIR;
extern int MASQUE_STEREO;
extern float UNIQUENESS_VALIDATION;
extern float TEXTURE_VALIDATION;

// Loads the 63 values from the file at `path`, or the defaults when it cannot
// be opened. Ends the program with status 0 when a value is missing.
void ChargerEnvironnement(const char* path);

// Lists FLUX_SORTIE and values 7 to 63 (with NB_ZONES_DETECTION) on standard
// output, one "key = value " line each, and flushes.
void DumpEnvironnement();
