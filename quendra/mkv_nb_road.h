// Utterance road of quendra: every utterance, whatever its source, goes
// begin (MkvNbRecoBeginEnreg), one call per input frame
// (MkvNbRecoAddTrmEnreg) and end (MkvNbRecoEndEnreg), which takes the
// decoder's result, runs the N-best search and writes the result lines.
// Utterances read by the utterance reader (PRL lists, BDL lists) reach the
// road through the three callbacks; the F10 stream reader calls the road
// functions itself.
//
// Also here: the frame selection of the BDL field Selectframes, the
// reference sentence of supervised decoding (-Apprentissage), the partial
// end and the utterance errors 7, 8 and 9.
#pragma once

#include <cstdint>

#include "nbest/mnbs_synt.h"
#include "speechdata/bdlMkv.h"

struct MkvNbReco;
struct ValidFrames;
struct SmbList;

// Highest frame number a Selectframes value may name; larger ones are taken
// as this one (about 46 hours of 10 ms frames), so that a value cannot make
// the selection table grow without bound.
inline constexpr std::int32_t MKV_NB_MAX_SELECT_FRAME = 1 << 24;

// Begin callback of the utterance reader (the run record is utt->user):
// checks the frame size against the model, decodes Selectframes, starts the
// line and the decoding. 0, or BMERR_PRL_TYPE with a message in msg when the
// utterance's frames are not frames of the model (the utterance is refused).
std::int32_t MkvNb_BeginUttCB(BdlMkvUtt* utt, char* msg);

// Data callback: cuts the block into whole frames for MkvNbRecoAddTrmEnreg;
// a trailing part smaller than a frame is dropped. Returns 0.
std::int32_t MkvNb_AddDataUttCB(BdlMkvUtt* utt, const void* data, std::int32_t n, char* msg);

// End callback: ends the utterance whatever the status; returns the status.
std::int32_t MkvNb_EndUttCB(BdlMkvUtt* utt, std::int32_t status, char* msg);

// Start of an utterance: utterance start time, frame counters, new
// recognition from the entry states.
void MkvNbRecoBeginEnreg(MkvNbReco* run);

// One input frame of the model's input coefficient count of signed 16-bit
// values: coefficient window, frame selection, decoding, partial end.
void MkvNbRecoAddTrmEnreg(MkvNbReco* run, const std::int16_t* frame);

// End of an utterance: result, progress line, solutions (free decoding,
// N-best search or the decoder's result), errors 7, 8, 9, the last line,
// statistics.
void MkvNbRecoEndEnreg(MkvNbReco* run);

// Decodes a Selectframes value "[d1,f1][d2,f2]..." into vf. 1 when valid, 0
// when not (vf is then empty). An empty or all-blank value is not valid.
int MkvNbDecodeValidFrames(char* value, ValidFrames* vf);

// Frees the flags and the map and zeroes the record.
void MkvNbFreeMemValidFrames(ValidFrames* vf);

// The reference sentence as word numbers of the reference list (a word
// between backquotes may hold blanks); null when a word is not in the list
// or the list is null. A null sentence counts as the empty text.
SeqWord* MkvNbSeqRef(char* sentence, SmbList* list);

// Frees a sequence (null accepted); returns null.
SeqWord* FreeSeqWord(SeqWord* seq);
