// Four-frame pdf scorer: replaces ScoresNewFrame and ScoreForPdf of the
// generic scorer (pdf_std.h) for a block of exactly four frames, computing a
// Gaussian for the four frames in one pass with four sums. Same costs.
#pragma once

#include <cstdint>

#include "dec/pdf_sub.h"

int32_t* PdfVar4FrmScoresNewFrame(PdfVar* var);
int32_t PdfVar4FrmScoreForPdf(PdfVar* var, uint32_t pdf);
