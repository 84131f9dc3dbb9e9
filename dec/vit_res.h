// Word result of the Viterbi decoder: the words of one path with their names,
// its scores and end state, and, with a word-bits mask, the frame and full
// score at the end of each word.
//
// The decoder owns one VitResult, created and freed with it, reset at each new
// record and refilled by each result request. Word names point into the model
// and are not owned.
#pragma once

#include <cstdint>

struct VitResult {
  int32_t nbWords;         // words in the result; -1 when growing the arrays failed
  uint32_t capacity;       // room in the four arrays
  uint32_t* words;         // word numbers, oldest first
  const char** wordNames;  // name of each word (inside the model)
  uint32_t nbFrames;       // frames decoded in the record
  int32_t score;           // normalised score (Score) of the path's end entry
  int32_t constSum;        // score + constSum is the full score (Gscore)
  uint32_t endState;       // state of the path's end entry; 0 when none
  uint32_t partial;        // 1 for a partial result, 0 for a final one
  uint32_t complete;       // see the result requests
  uint32_t* wordFrames;    // with a word-bits mask: frame count at the end of each word
  int32_t* wordScores;     // with a word-bits mask: full score at the end of each word
};

// A new record with room for `words` words (1 when words is 0), every field
// and array zeroed; null when memory runs out (nothing is left allocated).
VitResult* VitResultAllocMemory(uint32_t words);

// Frees the four arrays and the record; null accepted. Returns 0.
int VitResultFreeMemory(VitResult* res);

// Zeroes words and wordNames over the capacity, and nbWords, nbFrames and
// score; every other field keeps its value.
void VitResultResetData(VitResult* res);

// Resizes the four arrays to n entries (new entries zeroed), keeping every
// array that could be resized. 1 when all four succeeded (capacity = n);
// otherwise 0, capacity being lowered to n when n is smaller.
int VitResultReallocBuffWords(VitResult* res, uint32_t n);
