// Model descriptor from a GKZ (Gaussian-mixture) model file.
//
// The file is read into a temporary GkzModel (speechdata/gkz_data.h),
// converted and released; the floating-point parameters are quantised
// against Gaussian 0 and log-domain values become score units by the factor
// 7.9882874. Nothing here prints. A record whose counts, indices, offsets,
// conversion table or values do not hold gives null.
#pragma once

#include <cstdint>

#include "dec/coef_dsc.h"
#include "dec/mkv_dsc.h"
#include "dec/pdf_sub.h"

struct GkzModel;

// Score units per natural-log unit of a GKZ model (single-precision value).
inline constexpr float MKV_GKZ_LOG_FACTOR = 7.9882874f;

// New descriptor (with its CoefDsc and PdfDsc) from the GKZ file at `path`,
// or null on any failure.
MkvDsc* MkvDscReadFromGkz(const char* path);

// Coefficient window from the record's conversion table, or null.
CoefDsc* MkvDscConvertCoefsFromGkz(const GkzModel* model);

// Quantised pdf descriptor, or null on failure.
PdfDsc* MkvDscConvertPdfsFromGkz(const GkzModel* model);

// Fills the network of `dsc`; transition scores become
// floor(7.9882874 * s + 0.5). Codes as MkvDscConvertNetworkFromGkx.
int MkvDscConvertNetworkFromGkz(MkvDsc* dsc, const GkzModel* model);
