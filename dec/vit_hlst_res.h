// Result requests of the Viterbi decoder: the word result of the current
// record in the decoder's own VitResult (words with their names, Score,
// constant sum, end state, and with a word-bits mask the frame and full
// score at the end of each word).
//
// The final request flushes the frames the pdf scoring block still holds and
// takes the path of the final state (or, when any end state is accepted and
// the final state is not active, of the best state). The partial request
// reports the words every active path already shares and whether the
// decoding is complete. The returned record is the decoder's own, valid
// until the next request or VitHlstNewRecognition.
#pragma once

#include <cstdint>

struct VitHlst;
struct VitResult;

// Fills the decoder's result: a partial request (partial 1) or a final one
// (any 1: the best state stands in for an inactive final state).
VitResult* VitHlstGetOneResult(VitHlst* h, uint32_t partial, uint32_t any);

// Final result from the final state: VitHlstGetOneResult(h, 0, 0).
VitResult* VitHlstGetResult(VitHlst* h);

// Final result from the final state or the best state: VitHlstGetOneResult(h, 0, 1).
VitResult* VitHlstGetAnyResult(VitHlst* h);

// Partial result; with cut 1 (and at least one word decided) the deepest
// decided element becomes the word-history root, so that the next partial
// results report only the words decided after it.
VitResult* VitHlstGetPartialResult(VitHlst* h, uint32_t cut);

// The result's capacity in words.
uint32_t VitHlstGetMaxWord(const VitHlst* h);
