// One-frame pdf scorer (block of one frame): every frame is scored right
// after its insertion. The five operations of PdfVar (pdf_sub.h).
#pragma once

#include <cstdint>

#include "dec/pdf_sub.h"

void PdfVar1FrmNewRecognition(PdfVar* var);
int PdfVar1FrmInsertNewFrame(PdfVar* var, const float* coefs);
int PdfVar1FrmShiftLastFrames(PdfVar* var);
int32_t* PdfVar1FrmScoresNewFrame(PdfVar* var);
int32_t PdfVar1FrmScoreForPdf(PdfVar* var, uint32_t pdf);
