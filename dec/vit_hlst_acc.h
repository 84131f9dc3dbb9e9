// Settings and figures of the Viterbi decoder: its beam and back-track
// lattice, plain accessors, the vocabulary penalties of the empty
// transitions, the replacement of the pdf scoring state, and two frame
// entries that take a raw input frame (one of which first trims the lattice
// to the recent past of the best path).
#pragma once

#include <cstdint>

struct VitHlst;
struct PdfVar;
struct CoefVar;
struct MkvDsc;
struct VitBckNode;
struct VitBckResult;

// Recognition frames decoded since the start of the record.
uint32_t VitHlstGetnbFramesDone(const VitHlst* h);

PdfVar* VitHlstGetPdfVar(const VitHlst* h);    // the pdf scoring state (owned by h)
CoefVar* VitHlstGetCoefVar(const VitHlst* h);  // the coefficient window (owned by h)
MkvDsc* VitHlstGetMkvDsc(const VitHlst* h);    // the model (not owned by h)

// Score added to a path taking an empty transition: penalty[word] for the
// transitions that carry a word, 0 for the others. The array is indexed by
// word number and covers every word that labels an empty transition.
void VitHlstSetVocPenalty(VitHlst* h, const int32_t* penalty);

// Every empty transition's penalty back to 0.
void VitHlstResetVocPenalty(VitHlst* h);

// -20000, the penalty that makes a word impossible.
int32_t VitHlstMaxPenalty();

// Frees the pdf scoring state and creates one with `block` frames and `mode`
// for the model's pdf descriptor. Returns it, or null when the creation
// failed (the decoder then has no pdf state, and decodes no frame, until the
// next successful call).
PdfVar* VitHlstRallocMemoryPdf(VitHlst* h, uint32_t block, int32_t mode);

// Hands a raw input frame to the coefficient window and, once the window
// gives an output frame, decodes every frame the pdf state can score.
// Returns 0.
int VitHlstNewFrame(VitHlst* h, const int16_t* raw);

// With frames >= 0, first trims the lattice (one node per state and frame)
// to the best state's path and the paths that join it within its last
// `frames` frames, abandoning every other current entry; then
// VitHlstNewFrame. Returns 0.
int VitHlstNewFrameTruncatePast(VitHlst* h, const int16_t* raw, int32_t frames);

// Beam: factor (at least 5) x the pdf descriptor's coefficients, with a
// minimum and a maximum (at least the minimum) of active entries.
void VitHlstSetHeurEx(VitHlst* h, int32_t factor, int32_t minimum, int32_t maximum);

// VitHlstSetHeurEx with the beam's current minimum and maximum.
void VitHlstSetHeuristiques(VitHlst* h, int32_t factor);

// The beam's HeurisBeam (histogram beam of the current frame).
int32_t VitHlstGetHeurisBeam(const VitHlst* h);

// Lattice purge period in frames (0 taken as 1, -1 never purges).
void VitHlstSetFreqPurgeBck(VitHlst* h, int32_t period);
int32_t VitHlstGetFreqPurgeBck(const VitHlst* h);

// 1: the lattice keeps one node per state and frame (no alternatives).
void VitHlstSetMaxNodesByState(VitHlst* h, uint32_t v);

// Precompiled back tracking for the lattice: per-state external nodes,
// their base and count (VitEtSyntGetEtBack, VitEtSyntGetPtBack,
// VitEtSyntGetMaxHash); not owned.
void VitHlstSetEtBack(VitHlst* h, int32_t* etBack, VitBckNode* extBase, uint32_t count);

// Lattice result for the final state's entry (endNode 0 when it is not active).
VitBckResult* VitHlstGetBckResult(VitHlst* h);

// The same for the final state's entry or, when it is not active, the best state's.
VitBckResult* VitHlstGetAnyBckResult(VitHlst* h);
