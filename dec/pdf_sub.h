// Pdf descriptor and scoring variable.
//
// PdfDsc describes every Gaussian and every pdf (mixture of diagonal
// Gaussians) of the model and the normalisation of the coefficient frames;
// it is built once by the model conversion and owned by the model descriptor.
// PdfVar is the per-decoder scoring state: a block of B recent frames, their
// Gaussian and pdf costs, and a table of five operations filled from one of
// the scorers (pdf_1frm.h, pdf_std.h, pdf_4frm.h). Arrays are C library heap
// blocks (calloc or malloc), released with free by the free operations.
//
// Costs are signed 32-bit integers in score units, lower is better; -1 marks
// a cost not yet computed (the decoder takes any pdf cost <= 0 as not
// computed and asks for it through ScoreForPdf). Pdf 0 is computed in every
// cost array handed out.
#pragma once

#include <cstdint>
#include <cstdio>

// Normalisation of one coefficient:
// clamp(a - x * scale * b, -clip, +clip) * 2^-16.
struct CoefNorm {
  uint32_t used;  // 1 or 0, carried from the model; every coefficient is normalised
  float a;
  float b;
};

struct PdfGauss {
  const char* name;  // inside PdfDsc::names, or null
  int32_t count;     // occupation count from training (splitting and dumps only)
  float constant;    // cost offset of the Gaussian
  float* mean;       // nbCoef values inside PdfDsc::means
  float* prec;       // nbCoef values inside PdfDsc::precs
};

struct PdfMixture {
  const char* name;   // inside PdfDsc::names
  int32_t count;      // occupation count
  uint32_t nbComp;    // components, at least 1
  int32_t* gaussIdx;  // the pdf's run in PdfDsc::compGauss
  int32_t* logW;      // the pdf's run in PdfDsc::compLogW (score units)
  int32_t* counts;    // the pdf's run in PdfDsc::compCount
};

struct PdfDsc {
  uint32_t nbCoef;  // coefficients scored per frame, n (= CoefDsc::nbOut)
  CoefNorm* norm;   // nbCoef entries
  uint32_t nbGauss;
  PdfGauss* gauss;
  uint32_t nbPdf;
  PdfMixture* pdfs;
  uint32_t nbMeans;  // length of means: nbCoef per Gaussian
  float* means;
  uint32_t nbPrecs;  // length of precs, laid out like means
  float* precs;
  uint32_t nbComp;  // mixture components of all pdfs together
  int32_t* compGauss;
  int32_t* compLogW;
  int32_t* compCount;
  uint32_t nbExtra;  // reserved, never filled: 0 and null after conversion
  int32_t* extra;
  uint32_t nameSize;   // size of names in bytes
  char* names;         // NUL-terminated pdf names
  float scale;         // applied to every input coefficient before normalisation
  float clip;          // bound of a normalised coefficient before the 2^-16 scaling
  int32_t frameConst;  // per-frame constant added by the decoder to its constant sum
};

struct PdfVar;

// The five operations of a scorer.
typedef void (*PdfNewRecognitionOp)(PdfVar* var);
typedef int (*PdfInsertNewFrameOp)(PdfVar* var, const float* coefs);
typedef int (*PdfShiftLastFramesOp)(PdfVar* var);
typedef int32_t* (*PdfScoresNewFrameOp)(PdfVar* var);
typedef int32_t (*PdfScoreForPdfOp)(PdfVar* var, uint32_t pdf);

// Scorer working storage (kernel scratch), owned by the PdfVar.
struct PdfVarWork;

enum : uint32_t { PDF_MODE_EAGER = 1, PDF_MODE_LAZY = 2 };

struct PdfVar {
  PdfDsc* dsc;            // not owned
  uint32_t mode;          // 1 eager, 2 lazy
  uint32_t block;         // B, frames held
  float** coefFrames;     // B pointers to nbCoef normalised coefficients; 0 is the oldest
  float* coefStore;       // B * nbCoef values
  int32_t** gaussFrames;  // B pointers to one cost per Gaussian
  int32_t* gaussStore;    // B * nbGauss costs
  int32_t** pdfFrames;    // B pointers to one cost per pdf
  int32_t* pdfStore;      // B * nbPdf costs
  uint32_t handedOut;     // lazy mode: the current frame's costs were handed out
  uint32_t held;          // frames inserted and not yet scored (eager) or held (lazy)
  uint32_t remaining;     // frames of the last scored block still to hand out
  PdfNewRecognitionOp NewRecognition;
  PdfInsertNewFrameOp InsertNewFrame;
  PdfShiftLastFramesOp ShiftLastFrames;
  PdfScoresNewFrameOp ScoresNewFrame;
  PdfScoreForPdfOp ScoreForPdf;
  PdfVarWork* work;  // scorer scratch, allocated with the record
};

// A new zero-filled descriptor, or null.
PdfDsc* PdfDscAllocMemory();

// Releases every array present and the record (null accepted); returns 0.
int PdfDscFreeMemory(PdfDsc* dsc);

// A new scoring state for `dsc`: block <= 1 gives the one-frame scorer
// (B = 1), block 4 the four-frame scorer, any other the n-frame scorer;
// mode 1 is eager, any other value lazy. Null when memory runs out, with
// nothing left allocated.
PdfVar* PdfVarAllocMemory(PdfDsc* dsc, uint32_t block, int mode);

// Releases the arrays and the record, not the descriptor (null accepted);
// returns null.
PdfVar* PdfVarFreeMemory(PdfVar* var);

// Empties the block for a new recognition.
void PdfVarNewRecognition(PdfVar* var);

// Normalises and stores a frame of nbCoef output coefficients; 1 when costs
// can now be taken with PdfVarScoresNewFrame, 0 when more frames are needed.
int PdfVarInsertNewFrame(PdfVar* var, const float* coefs);

// End of utterance: 1 when one more held frame has been made ready for
// PdfVarScoresNewFrame, 0 when no frame is left.
int PdfVarShiftLastFrames(PdfVar* var);

// Pdf-cost array of the next frame to decode (valid until the next call of
// ScoresNewFrame, InsertNewFrame, ShiftLastFrames or NewRecognition), or null
// when no frame is ready.
int32_t* PdfVarScoresNewFrame(PdfVar* var);

// Computes the cost of pdf `pdf` for the frame last handed out, stores it in
// that frame's cost array and returns it.
int32_t PdfVarScoreForPdf(PdfVar* var, uint32_t pdf);

// Text listings (no caller in the recognizer). yScale, precScale, logScale
// and normBase turn stored values back into readable ones; fmt 1 selects the
// raw integer form. A null stream writes nothing.
void PdfDscDumpGauss(const PdfDsc* dsc, FILE* out, int fmt, int yScale, int precScale, int logScale,
                     int normBase);
void PdfDscDumpPdf(const PdfDsc* dsc, FILE* out, int fmt, int noGauss, int yScale, int precScale,
                   int logScale, int normBase);
void PdfDscDumpOneGauss(const PdfDsc* dsc, FILE* out, uint32_t g, int fmt, int yScale,
                        int precScale, int logScale, int normBase);
void PdfDscDumpOnePdf(const PdfDsc* dsc, FILE* out, uint32_t p, int fmt, int noGauss, int yScale,
                      int precScale, int logScale, int normBase);

// Splits, in place, every Gaussian whose count (as unsigned) is at least
// minCount into two whose means are moved apart by a random displacement of
// amplitude `perturb`; every component using it becomes two components of
// half the weight (logScale: score units per natural-log unit). Returns the
// number of Gaussians split, or -1 when memory runs out (descriptor unchanged).
int32_t PdfDscSplitFunc(PdfDsc* dsc, uint32_t minCount, float perturb, int32_t logScale);
