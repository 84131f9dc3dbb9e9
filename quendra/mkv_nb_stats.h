// Statistics and summary of a quendra run: the figures of each utterance
// added up over the run, and the summary lines (settings, model and errors,
// totals) written at the end of the run. Every summary line begins with "!",
// so a BDL reader takes it as a comment line.
#pragma once

#include <cstdio>

struct MkvNbReco;
struct MkvNbRecoStats;
struct MkvNbRecoOptions;
struct VitHlst;

// Sets the five figures to 0. Returns 0.
int MkvNbRecoInitStats(MkvNbRecoStats* stats);

// Adds one record, the frames and the milliseconds of `utterance` to
// `totals`, and keeps the larger of each node count.
void MkvNbRecoCumulStats(MkvNbRecoStats* totals, const MkvNbRecoStats* utterance);

// Settings lines (decoder figures and option values). name is not used.
void MkvNbRecoPrintoptions(FILE* out, VitHlst* decoder, const MkvNbRecoOptions* options,
                           const char* name);

// Model lines (name, sizes, precompiled tracking, pdfs) and error lines.
void MkvNbRecoPrintMkvInfo(FILE* out, const MkvNbReco* run);

// Totals line of the run.
void MkvNbRecoPrintStats(FILE* out, const MkvNbRecoStats* totals);
