// PRL parameter files: up to 64 records of one data type in 512-byte blocks,
// a 1024-byte header (blocks 0 and 1), a string area, an optional
// transcoding table and optional marker-name blocks. Files of either byte
// order are read; the header and the frames read come back in host order.
#pragma once

#include <cstdint>
#include <cstdio>

// Size of a file block in bytes; every position of the header is a block.
inline constexpr int PRL_BLOCK = 512;
// Size of the header on disk (blocks 0 and 1).
inline constexpr int PRL_HEADER_BYTES = 1024;
// Record descriptors of a header.
inline constexpr int PRL_MAX_RECORDS = 64;
// Bytes of one segment marker in memory (type 768).
inline constexpr int PRL_MARKER_SLOT = 12;

// File type codes.
inline constexpr uint16_t PRL_TYPE_ALAW = 0x111;     // 8-bit A-law codes
inline constexpr uint16_t PRL_TYPE_MULAW = 0x112;    // 8-bit mu-law codes
inline constexpr uint16_t PRL_TYPE_LIN16 = 0x121;    // 16-bit linear samples
inline constexpr uint16_t PRL_TYPE_G721 = 0x131;     // 4-bit G.721 codes
inline constexpr uint16_t PRL_TYPE_COEF16 = 0x211;   // 16-bit integer coefficients
inline constexpr uint16_t PRL_TYPE_COEF32 = 0x212;   // 32-bit integer coefficients
inline constexpr uint16_t PRL_TYPE_REEL32 = 0x221;   // 32-bit real coefficients
inline constexpr uint16_t PRL_TYPE_MARKERS = 0x300;  // segment markers

// Error codes, one bit each; the last one is kept in PrlFile::err.
inline constexpr int32_t PRL_ERR_FOPEN = 1;
inline constexpr int32_t PRL_ERR_FREAD = 2;
inline constexpr int32_t PRL_ERR_FSEEK = 4;
inline constexpr int32_t PRL_ERR_FWRITE = 8;
inline constexpr int32_t PRL_ERR_FCLOSE = 16;
inline constexpr int32_t PRL_ERR_UNKNOWN_TYPE = 32;
inline constexpr int32_t PRL_ERR_HEADER_SIZE = 64;
inline constexpr int32_t PRL_ERR_STRING_SIZE = 128;
inline constexpr int32_t PRL_ERR_TRANSCODE_SIZE = 256;
inline constexpr int32_t PRL_ERR_CMD = 512;
inline constexpr int32_t PRL_ERR_RANGE = 1024;  // record or frame out of range, read cut

// Record descriptor (14 bytes on disk).
struct PrlRecord {
  uint16_t blk;        // first block of the record's data
  int16_t off;         // byte offset of the data within that block
  uint16_t nb_trames;  // number of frames
  int16_t nom;         // name: offset in the string area
  int16_t str2;        // second string (carried)
  int32_t val;         // 32-bit value (the utterance flags)
};

// Header in memory: the file header's fields in file order, 32-bit fields
// aligned. The file form (1024 bytes, packed) is converted field by field.
// Fields named res* are carried: read, byte-swapped and written back.
struct PrlEntete {
  uint16_t typ_fic;                // 0: file type code
  int16_t res02;                   // 2
  int16_t lab_typ;                 // 4: label (string)
  int16_t nb_blk_ent;              // 6: header blocks (2)
  int16_t blk_transcod;            // 8: first block of the transcoding table
  int16_t nb_blk_transcod;         // 10: transcoding blocks (0 or 1)
  int16_t blk_str;                 // 12: first block of the string area
  int16_t nb_blk_str;              // 14: string-area blocks
  int16_t blk_mrq;                 // 16: first block of the marker names
  int16_t nb_blk_mrq;              // 18: marker-name blocks
  int16_t blk_libre;               // 20: next free block
  int16_t lg_str;                  // 22: bytes of the string area in use
  int16_t res24[6];                // 24 to 35
  int16_t nb_enr;                  // 36: number of records
  int32_t date_acq;                // 38: acquisition date (seconds since 1970)
  int32_t ref_acq;                 // 42: acquisition reference
  int16_t sexe;                    // 46: speaker's sex index
  int16_t accent;                  // 48: speaker's accent (string)
  int16_t age;                     // 50
  int16_t dept;                    // 52: speaker's departement
  int16_t pays;                    // 54: country (string)
  int16_t ville;                   // 56: town (string)
  uint16_t typ_enr;                // 58: recording kind code
  uint16_t typ_poste;              // 60: telephone set code
  int16_t carte;                   // 62: acquisition card index
  int16_t gain;                    // 64
  int16_t res66[9];                // 66 to 83
  int32_t date_cre;                // 84: creation date (seconds since 1970)
  int16_t auteur;                  // 88: author (string)
  int16_t str90;                   // 90: carried string
  int16_t str92;                   // 92: carried string
  int16_t freq;                    // 94: sampling frequency in Hz
  int16_t nb_bits;                 // 96: bits per sample or value
  int16_t res98;                   // 98
  int16_t res100;                  // 100
  int16_t fenetre;                 // 102: analysis window in samples
  int16_t pas;                     // 104: step between frames in samples
  int16_t res106;                  // 106
  int16_t res108;                  // 108
  int16_t nb_coef;                 // 110: values per frame
  int16_t nb_oct_trame;            // 112: bytes per frame
  int32_t res114;                  // 114
  int16_t res118[5];               // 118 to 127
  PrlRecord enr[PRL_MAX_RECORDS];  // 128 + 14 k
};

// The handle. Owns its three buffers; the stream is closed by prl_fclose.
struct PrlFile {
  FILE* fp;           // open file, or null
  PrlEntete* ent;     // header buffer
  char* str;          // string area (capacity strSize bytes, always one
                      // extra NUL byte after it so every string ends)
  int16_t* transcod;  // transcoding table
  char name[256];     // path of the file, at most 255 characters
  uint16_t entSize;   // bytes of the header buffer
  int16_t strSize;    // bytes of the string buffer (whole blocks)
  int16_t transSize;  // bytes of the transcoding buffer
  int32_t err;        // last error code
  int32_t swap;       // 1 when the file is in the other byte order
};

// Code lists (ended by 0) and their labels (ended by "????").
extern const uint16_t agr_typ_fic[];
extern const char* const dmp_typ_fic[];
extern const int32_t agr_err[];
extern const char* const dmp_err[];
extern const uint16_t agr_typ_enr[];
extern const char* const dmp_typ_enr[];
extern const uint16_t agr_typ_poste[];
extern const char* const dmp_typ_poste[];
extern const char* const dmp_typ_carte[];
extern const char* const dmp_sexe[];

// A new handle without stream: zeroed header, 3072-byte string buffer,
// 512-byte transcoding buffer. Null when an allocation fails.
PrlFile* prl_allo_ent(void);
// Releases the buffers and the handle (null accepted); does not close.
void prl_rel_ent(PrlFile* h);
// Opens path in mode "r", "r+" (header, strings and transcoding table read)
// or "w", "w+". Returns the error code (0 on success), kept as last error.
// A failed open leaves no stream in the handle; the name is kept.
int32_t prl_fopen(PrlFile* h, const char* path, const char* mode);
// Closes the stream if open; 0 or PRL_ERR_FCLOSE. Clears the name.
int32_t prl_fclose(PrlFile* h);
// Reads n frames of record r from frame f into buf (n frames of bytes per
// frame; 12-byte slots for markers), in host order. Returns the frames
// read, 0 on a range or positioning error, -1 when the data cannot be
// converted from the other byte order.
int32_t prl_read_enrg(void* buf, int16_t r, uint16_t f, int16_t n, PrlFile* h);

// String area: adds a text, returns its offset (0 for an empty text, and 0
// with PRL_ERR_STRING_SIZE when the area cannot grow).
int16_t prl_add_str(PrlFile* h, const char* text);
// Deletes the string at offset off and closes the gap.
void prl_del_str(PrlFile* h, int16_t off);
// Marker names: a new buffer of the marker-name blocks (caller frees with
// free()), or null.
char* prl_read_noms_mrq(PrlFile* h);
// Writes the marker-name blocks from buf; 0 or PRL_ERR_FWRITE.
int32_t prl_write_noms_mrq(PrlFile* h, const char* buf);

// Header of a new file of A-law, mu-law, G.721 or 16-bit coefficient data;
// 0, or PRL_ERR_TRANSCODE_SIZE when the A-law or mu-law table does not fit.
int32_t prl_ini_A64(PrlFile* h);
int32_t prl_ini_MU64(PrlFile* h);
int32_t prl_ini_A32(PrlFile* h);
int32_t prl_ini_C10(PrlFile* h);

// Writes n frames of record r from frame f, as they stand in buf; the
// number of frames written.
int32_t prl_write_enrg(const void* buf, int16_t r, uint16_t f, uint16_t n, PrlFile* h);
// Writes transcoding table, header and string area in host order.
int32_t prl_write_ent(PrlFile* h);
// Writes header and string area in the file's own byte order.
int32_t prl_write_ent_oldswap(PrlFile* h);
// Copies src (open for reading) into dst (open for writing), dropping the
// records without frames; 0 or an error code.
int32_t prl_cpy_fic(PrlFile* dst, PrlFile* src);

// Dumps in French: the header, the record names with their durations in
// 80-column lines, and the last error with the file name. The labels of the
// file type, speaker sex, recording type and handset ("????" when unknown).
void prl_dump_ent(FILE* out, PrlFile* h);
void prl_dump_nom_enr(FILE* out, PrlFile* h);
void prl_dump_erreur(FILE* out, PrlFile* h);
const char* prl_dmp_typ_fic(PrlFile* h);
const char* prl_dmp_sex_loc(PrlFile* h);
const char* prl_dmp_typ_enr(PrlFile* h);
const char* prl_dmp_typ_poste(PrlFile* h);
