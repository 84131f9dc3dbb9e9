// One run of the recognizer quendra, from start-up to the exit status:
// command line, model, syntax network, coding rules, decoder and N-best
// set-up, syntactic classes, the input loop and the run summary.
#pragma once

#include "quendra/mkv_nb_options.h"

struct MkvDsc;

// The whole run; returns the exit status: 0 after a normal end, help,
// command-line errors and a decoder that cannot be made; 255 when the
// model, the coding rules or the result file cannot be read or created.
// Fatal errors of the syntax network end the process with status 1
// (FatalError); a model without default coefficient conversion ends it with
// status 3 inside the model library.
int MkvNbRecoMain(int argc, char** argv);

// Reads the model in the format of the model kind option, or, without one,
// of the extension (".gkx" or ".gkz" in any letter case). Null after the
// reader's messages, or "\nErreur, format du modele inconnu.\n" on standard
// error for any other kind.
MkvDsc* MkvNbRecoLectureModele(const MkvNbRecoOptions* options, const char* path);

// 0 when the texts are equal ignoring letter case; otherwise the difference
// of the first pair of characters that differ after upper-casing.
int MkvNbRecoICmp(const char* a, const char* b);

// Writes the framed error block on standard error and exits with status 1.
[[noreturn]] void FatalError(const char* format, ...) __attribute__((format(printf, 1, 2)));
