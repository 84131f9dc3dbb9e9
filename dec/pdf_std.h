// Generic pdf scorer for a block of B frames: the coefficient frames form a
// ring, and a Gaussian's parameters serve every held frame in one visit.
// The five operations of PdfVar (pdf_sub.h).
#pragma once

#include <cstdint>

#include "dec/pdf_sub.h"

void PdfVarStdNewRecognition(PdfVar* var);
int PdfVarStdInsertNewFrame(PdfVar* var, const float* coefs);
int PdfVarStdShiftLastFrames(PdfVar* var);
int32_t* PdfVarStdScoresNewFrame(PdfVar* var);
int32_t PdfVarStdScoreForPdf(PdfVar* var, uint32_t pdf);
