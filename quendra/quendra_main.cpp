// quendra: continuous speech recognizer. Reads a GKX or GKZ model, then
// utterances from PRL files, BDL lists or the F10 frame stream, and writes
// one BDL result line per solution and the run summary.
#include "quendra/mkv_nb_run.h"

int main(int argc, char** argv) { return MkvNbRecoMain(argc, argv); }
