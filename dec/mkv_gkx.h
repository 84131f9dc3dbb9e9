// Model descriptor from a GKX (single-Gaussian) model file.
//
// The file is read into a temporary GkxModel (speechdata/gkx_data.h),
// converted and released. Nothing here prints: the file reader prints its own
// messages and the caller reports a null result. A record whose counts,
// indices, offsets or conversion table do not hold gives null.
#pragma once

#include <cstdint>

#include "dec/coef_dsc.h"
#include "dec/mkv_dsc.h"
#include "dec/pdf_sub.h"

struct GkxModel;

// New descriptor (with its CoefDsc and PdfDsc) from the GKX file at `path`,
// or null on any failure.
MkvDsc* MkvDscReadFromGkx(const char* path);

// Coefficient window from the record's conversion table, or null.
CoefDsc* MkvDscConvertCoefsFromGkx(const GkxModel* model);

// Pdf descriptor: one Gaussian and one single-component pdf per
// distribution, integer parameters taken as they are; null on failure.
PdfDsc* MkvDscConvertPdfsFromGkx(const GkxModel* model);

// Fills the network of `dsc` (states, transitions, words, classes, texts,
// transition weights). 0 on success; 1 to 8 name the array that could not be
// allocated (1 class-name text, 2 state-name text, 3 word text, 4 classes,
// 5 word pointers, 6 transitions, 7 states, 8 transition weights); 9 a model
// whose counts, runs, indices or offsets do not hold.
int MkvDscConvertNetworkFromGkx(MkvDsc* dsc, const GkxModel* model);
