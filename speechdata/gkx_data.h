// GKX acoustic model file: single-Gaussian hidden Markov models with integer
// parameters, and the optional extension (state names, groupings, coefficient
// conversion) that GKX and GKZ files share.
//
// A file is a run of signed 32-bit words and NUL-terminated text areas, in the
// byte order of the machine that wrote it; the reader detects the order and
// always leaves the record in host order. Every record member below names the
// file field it holds ("H5" is header word 5, "N8" normalisation coefficient 8,
// "X11" extension header word 11, "section 9" the ninth section of the file).
//
// Ownership: the record belongs to the caller (pass a zero-filled one to
// gkx2_read); its arrays belong to this module and are released by gkx2_free.
// All functions return 1 on success and 0 on failure unless said otherwise;
// failures are reported on standard error in French, two lines each.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------- header words
// Indexes into GkxModel::header (H0 to H15).
enum GkxHeaderWord : int {
  GKX_H_NB_ENTRIES = 0,      // H0: entries (syntactic classes)
  GKX_H_WORD1 = 1,           // H1: carried, not interpreted
  GKX_H_NB_EMPTY_TRANS = 2,  // H2: empty transitions, the first H2 transitions
  GKX_H_WORD3 = 3,           // H3: carried, not interpreted
  GKX_H_NB_COEFS = 4,        // H4: coefficients per Gaussian = statistics records; byte-order probe
  GKX_H_NB_STATES = 5,       // H5: states
  GKX_H_NB_TRANS = 6,        // H6: transitions
  GKX_H_NB_DISTRIBS = 7,     // H7: distributions (one Gaussian each)
  GKX_H_NB_UNITS = 8,        // H8: units
  GKX_H_NB_PARAMS = 9,       // H9: values per Gaussian parameter array (>= H7 * H4)
  GKX_H_NB_WORDS = 10,       // H10: vocabulary words
  GKX_H_FILE_TEXT_SIZE = 11,    // H11: bytes of file-name text
  GKX_H_ENTRY_TEXT_SIZE = 12,   // H12: bytes of entry-name text
  GKX_H_WORD_TEXT_SIZE = 13,    // H13: bytes of word text
  GKX_H_UNIT_TEXT_SIZE = 14,    // H14: bytes of unit text
  GKX_H_DISTRIB_TEXT_SIZE = 15  // H15: bytes of distribution-name text
};

// Indexes into the normalisation coefficients N0 to N10 (the others are carried).
enum ModelNormWord : int {
  MODEL_N_SCALE_UNIT = 0,  // N0: fixed-point unit of the statistics' scales (524288)
  MODEL_N_LOG_FACTOR = 4,  // N4: multiplier of the summed log scales in the frame constant
  MODEL_N_PDF_SCALE = 8,   // N8: pdf cost scale, divided by 4096 by the conversion
  MODEL_N_PDF_CLIP = 9     // N9: pdf cost clip
};

// Indexes into ModelExtension::x (X0 to X23; the words not named are carried).
enum ModelExtWord : int {
  MODEL_X_VERSION = 0,          // X0: 0 none, 1 names and groupings, 2 also a conversion table
  MODEL_X_CTX_BEFORE = 3,       // X3: context frames before the current frame
  MODEL_X_CTX_AFTER = 4,        // X4: context frames after it
  MODEL_X_CONV_DIVISOR = 5,     // X5: divisor of the conversion factors (4096 by default)
  MODEL_X_STATE_TEXT_SIZE = 9,  // X9: bytes of state-name text (0 read as 1)
  MODEL_X_NB_GROUPINGS = 10,    // X10: state groupings
  MODEL_X_CONV_SIZE = 11        // X11: words of the conversion table
};

// ------------------------------------------------------------ shared elements
// Section "entrees": one per syntactic class (H0 of them).
struct ModelEntry {
  int32_t state;       // state where the class's network starts
  int32_t nameOffset;  // offset of the class name in the entry-name text
};

// Section "unites": three words per unit, carried.
struct ModelUnit {
  int32_t words[3];
};

// Section "statistiques globales": one per coefficient (H4 of them).
struct ModelCoefStat {
  int32_t used;      // non-zero: the coefficient is used
  int32_t offset;    // fixed-point offset
  int32_t scale;     // fixed-point scale, unit N0
  int32_t extra[2];  // carried
};

// Section "etats": one per state (H5 of them). The state's transitions are two
// runs of the transition table: empty ones below H2, acoustic ones at or above.
struct ModelState {
  int32_t firstAcousTr;  // file word 0: first acoustic transition
  int32_t nbAcousTr;     // file word 1: number of acoustic transitions
  int32_t firstEmptyTr;  // file word 2: first empty transition
  int32_t nbEmptyTr;     // file word 3: number of empty transitions
};

// Extension "regroupements d'etats": two carried words each (X10 of them).
struct ModelGrouping {
  int32_t words[2];
};

// Optional trailing part of GKX and GKZ files.
struct ModelExtension {
  int32_t x[24];              // X0 to X23, see ModelExtWord
  int32_t* stateNameOffsets;  // H5 offsets into stateText
  ModelGrouping* groupings;   // X10 pairs, carried
  char* stateText;            // X9 bytes of NUL-terminated state names
  // X11 words: the file's own conversion table (version 2) or conv_coef_default.
  // Word 0 inputs per frame, word 1 history length in values (newest frame
  // first), word 2 outputs, then per output a count n and n pairs
  // {history index, factor}; an output is the sum of value * factor / X5.
  const int32_t* convTable;
};

// The default conversion: ten inputs, history of ten values, eight outputs,
// output k = input k (factor 4096 with X5 = 4096), then a closing 0. Shared by
// every record that uses it, never released.
inline constexpr int MODEL_CONV_DEFAULT_SIZE = 28;
extern const int32_t conv_coef_default[MODEL_CONV_DEFAULT_SIZE];

// ------------------------------------------------------------------ GKX record
// Section "etats ou transitions", second half: one per transition (H6).
struct GkxTrans {
  int32_t fromState;  // source state
  int32_t toState;    // destination state
  int32_t label;      // word index (empty transition) or distribution index (acoustic)
  int32_t score;      // score in the recognizer's integer units, higher is better
};

// Section "fonctions (distributions)": one per distribution (H7).
struct GkxDistrib {
  int32_t constant;    // constant cost term of the distribution's Gaussian
  int32_t nameOffset;  // offset of its name in the distribution-name text
};

struct GkxModel {
  int32_t header[16];        // section 1: H0 to H15, see GkxHeaderWord
  int32_t fileNameWords[6];  // section 2: carried
  char* fileNameText;        // section 2: H11 bytes
  int32_t trainParams[3];    // section 3: carried
  int32_t norm[11];          // section 4: N0 to N10, see ModelNormWord
  ModelEntry* entries;       // section 5: H0 entries
  char* entryText;           // section 5: H12 bytes (read before the entries)
  int32_t* wordOffsets;      // section 6: H10 offsets into wordText
  char* wordText;            // section 6: H13 bytes
  ModelUnit* units;          // section 7: H8 units
  char* unitText;            // section 7: H14 bytes
  ModelCoefStat* coefStats;  // section 8: H4 records
  ModelState* states;        // section 9: H5 states
  GkxTrans* trans;           // section 9: H6 transitions, the H2 empty ones first
  GkxDistrib* distribs;      // section 10: H7 distributions
  char* distribText;         // section 10: H15 bytes
  int32_t* means;            // section 11: H9 values; distribution d uses d*H4 .. d*H4+H4-1
  int32_t* precisions;       // section 11: H9 values, same layout
  int32_t* transWeights;     // section 12: H6 values
  int32_t* distribWeights;   // section 12: H7 values
  ModelExtension ext;        // the extension (X all zero when the file has none)
  int32_t swapped;           // 1 when the file was in the opposite byte order
};

// Reads a GKX file into a zero-filled record. 0 when the file cannot be opened
// (no message) or is truncated or corrupt (message; the record keeps no
// arrays). On success the conversion table is always present.
int gkx2_read(const char* path, GkxModel* model);

// Writes the record as a GKX file in host byte order (created or truncated).
// With X0 = 0 no extension is written and the default conversion is installed
// in the record. A failed write leaves the partial file.
int gkx2_write(const char* path, GkxModel* model);

// Releases every array of the record (null accepted); the pointers are cleared.
void gkx2_free(GkxModel* model);

// Allocates every array, zero-filled, for the counts of the header and the
// extension header (X0: 0 installs the default conversion, 1 or 2 allocates
// the extension arrays, 3 or more fails).
int gkx2_alloc(GkxModel* model);

// Clears the header, the extension header, the extension pointers and the
// swap flag (nothing is released).
void gkx2_reset(GkxModel* model);

// Sets N0 to N10 to the standard values 524288, 4095, 2047, 128, 8, 16, 8, 8,
// 32, 32759, 10.
void gkx2_ini_hom(GkxModel* model);

// Installs the default conversion (X3 = X4 = 0, X5 = 4096, X11 = 28). When H4
// is not 8 it prints two lines on standard error and ends the program with
// exit status 3.
void gkx2_coef_defaut(GkxModel* model);
