// GKZ acoustic model file: hidden Markov models whose distributions are
// mixtures drawn from one shared table of Gaussians, with single-precision
// parameters, transition scores and mixture log-weights. The network, the
// vocabulary, the entries, the statistics and the extension are those of GKX
// files (speechdata/gkx_data.h).
//
// Record members name the file field they hold ("H8" header word 8, "section
// 12" the twelfth section of the file). Ownership: the record belongs to the
// caller (zero-filled for gkz_read); its arrays belong to this module and are
// released by gkz_free. Functions return 1 on success and 0 on failure unless
// said otherwise; failures are reported on standard error in French.
#pragma once

#include <cstdint>

#include "speechdata/gkx_data.h"

// Indexes into GkzModel::header: as GkxHeaderWord, except H8 and H9.
enum GkzHeaderWord : int {
  GKZ_H_NB_ENTRIES = 0,         // H0: entries (syntactic classes)
  GKZ_H_NB_EMPTY_TRANS = 2,     // H2: empty transitions, the first H2 transitions
  GKZ_H_NB_COEFS = 4,           // H4: coefficients per Gaussian; byte-order probe
  GKZ_H_NB_STATES = 5,          // H5: states
  GKZ_H_NB_TRANS = 6,           // H6: transitions
  GKZ_H_NB_DISTRIBS = 7,        // H7: distributions (mixtures)
  GKZ_H_NB_GAUSS = 8,           // H8: Gaussians G of the shared table
  GKZ_H_NB_UNITS = 9,           // H9: units
  GKZ_H_NB_WORDS = 10,          // H10: vocabulary words
  GKZ_H_FILE_TEXT_SIZE = 11,    // H11: bytes of file-name text
  GKZ_H_ENTRY_TEXT_SIZE = 12,   // H12: bytes of entry-name text
  GKZ_H_WORD_TEXT_SIZE = 13,    // H13: bytes of word text
  GKZ_H_UNIT_TEXT_SIZE = 14,    // H14: bytes of unit text
  GKZ_H_DISTRIB_TEXT_SIZE = 15  // H15: bytes of distribution-name text
};

// Section "etats ou transitions", second half: one per transition (H6).
struct GkzTrans {
  int32_t fromState;  // source state
  int32_t toState;    // destination state
  int32_t label;      // word index (empty transition) or distribution index (acoustic)
  float score;        // log-domain score; the recognizer scales it to integer units
};

// Section "fonctions (distributions)": distribution d, a mixture of
// n(d) = gaussCounts[d] components.
struct GkzDistrib {
  float* logWeights;    // n(d) log-weights of the components
  int32_t* compCounts;  // n(d) integer counts of the components
  int32_t* gaussIndex;  // n(d) indexes into the shared Gaussian table (< H8)
  int32_t nameOffset;   // offset of the name in the distribution-name text
};

struct GkzModel {
  int32_t header[16];        // section 1: H0 to H15, see GkzHeaderWord
  int32_t* gaussCounts;      // section 2: H7 values n(d)
  int32_t modelWord;         // section 3: carried
  int32_t fileNameWords[6];  // section 4: carried
  char* fileNameText;        // section 4: H11 bytes
  int32_t trainParams[6];    // section 5: carried
  int32_t norm[11];          // section 6: N0 to N10, see ModelNormWord
  ModelEntry* entries;       // section 7: H0 entries
  char* entryText;           // section 7: H12 bytes (read before the entries)
  int32_t* wordOffsets;      // section 8: H10 offsets into wordText
  char* wordText;            // section 8: H13 bytes
  ModelUnit* units;          // section 9: H9 units
  char* unitText;            // section 9: H14 bytes
  ModelCoefStat* coefStats;  // section 10: H4 records
  ModelState* states;        // section 11: H5 states
  GkzTrans* trans;           // section 11: H6 transitions, the H2 empty ones first
  GkzDistrib* distribs;      // section 12: H7 distributions
  int32_t* distribWeights;   // section 13: H7 values
  char* distribText;         // section 14: H15 bytes
  float* means;              // section 15: H4*G values; Gaussian g uses g*H4 .. g*H4+H4-1
  float* scales;             // section 15: H4*G values, same layout
  int32_t* gaussWords;       // section 15: G values, carried
  int32_t* gaussWeights;     // section 16: G total weights
  int32_t* transWeights;     // section 17: H6 values
  ModelExtension ext;        // the extension (X all zero when the file has none)
  int32_t swapped;           // 1 when the file was in the opposite byte order
};

// Reads a GKZ file into a zero-filled record. 0 when the file cannot be opened
// (no message) or is truncated or corrupt (message; the record keeps no
// arrays). On success the conversion table is always present.
int gkz_read(const char* path, GkzModel* model);

// Writes the record as a GKZ file in host byte order (created or truncated).
// With X0 = 0 no extension is written and the default conversion is installed.
int gkz_write(const char* path, GkzModel* model);

// Releases every array of the record, the per-distribution arrays included
// (null accepted); the pointers are cleared.
void gkz_free(GkzModel* model);

// Allocates every array, zero-filled, for the counts of the header, of the
// Gaussian counts (which gkz_alloc_gaus must have made and the caller filled)
// and of the extension header.
int gkz_alloc(GkzModel* model);

// Allocates the H7 zero-filled Gaussian counts. No message.
int gkz_alloc_gaus(GkzModel* model);

// Clears the header, the extension header, the extension pointers and the
// swap flag (nothing is released).
void gkz_reset(GkzModel* model);

// Sets N0 to N10 to their standard values (as gkx2_ini_hom).
void gkz_ini_hom(GkzModel* model);

// Installs the default conversion; when H4 is not 8 it prints two lines on
// standard error and ends the program with exit status 3.
void gkz_coef_defaut(GkzModel* model);
