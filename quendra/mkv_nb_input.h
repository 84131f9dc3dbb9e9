// Input loop of quendra: the next input file (wildcard patterns of the file
// list, or the one pass over standard input with -InStream), the opening of
// the result stream at the first input, the F10 frame stream, and the two
// file loops (PRL parameter files, BDL utterance lists).
#pragma once

#include <cstdint>

struct MkvNbReco;
struct MkvNbRecoCommand;

// Code of a result file that cannot be created (or may not be written).
inline constexpr unsigned MKV_NB_ERR_CREATE_BDR = 356;

// 1 when the next input is ready (run->dataName), 0 when none is left. Opens
// the output at the first input; a failure there ends the inputs.
int MkvNbGetNxtFic(MkvNbReco* run, const MkvNbRecoCommand* cmd);

// Opens the output for the data file `dataName`: standard output with
// -OutStream, else the ".bdr" file named from the data file and the result
// argument; then writes the header lines. 0, or 356 after
// "Erreur a la creation de '%s'\n" on standard error. A result file that is
// one of the inputs or a list being read, or an existing non-empty file that
// is not a result file (its first line is not a "! ... Version ..." header),
// is refused the same way, with nothing emptied.
unsigned ChkOpenBdrOut(MkvNbReco* run, const MkvNbRecoCommand* cmd, const char* dataName);

// The F10 frame stream on standard input: utterances of 20-byte frames, each
// ended by a frame of ten 0xFFFF values. Returns the byte count of the last
// read (0 at the normal end).
int MkvNbRecoTraiteStream(MkvNbReco* run);

// The data-file loop (PRL files, or the F10 stream with -InStream) and the
// list loop (-Bdl), until MkvNbGetNxtFic gives 0.
void MkvNbRecoTraiteFichiers(MkvNbReco* run, const MkvNbRecoCommand* cmd);
void MkvNbRecoTraiteListes(MkvNbReco* run, const MkvNbRecoCommand* cmd);
