// Result buffers: creation, reset, growth.
#include "dec/vit_res.h"

#include <gtest/gtest.h>

namespace {

// One buffer goes through the whole sequence, so each step checks the state left by the one before
// it.
TEST(VitResult, CreationResetGrowth) {
  VitResult* r = VitResultAllocMemory(0);
  ASSERT_NE(r, nullptr);
  // A request for zero words still gives room for one.
  EXPECT_EQ(r->capacity, 1u);
  EXPECT_EQ(r->nbWords, 0);
  EXPECT_EQ(VitResultReallocBuffWords(r, 5), 1);
  EXPECT_EQ(r->capacity, 5u);
  for (uint32_t i = 0; i < 5; ++i) {
    r->words[i] = i + 1;
    r->wordNames[i] = "x";
    r->wordFrames[i] = 10 + i;
    r->wordScores[i] = -static_cast<int32_t>(i);
  }
  r->nbWords = 5;
  r->nbFrames = 40;
  r->score = -7;
  r->constSum = 12;
  r->endState = 3;
  r->partial = 1;
  r->complete = 1;
  VitResultResetData(r);
  EXPECT_EQ(r->nbWords, 0);
  EXPECT_EQ(r->nbFrames, 0u);
  EXPECT_EQ(r->score, 0);
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(r->words[i], 0u);
    EXPECT_EQ(r->wordNames[i], nullptr);
    // Reset clears words and names but leaves frames and scores, so stale values remain past
    // nbWords.
    EXPECT_EQ(r->wordFrames[i], 10 + i);
    EXPECT_EQ(r->wordScores[i], -static_cast<int32_t>(i));
  }
  // These fields also survive a reset; code reusing the buffer must not expect them zeroed.
  EXPECT_EQ(r->capacity, 5u);
  EXPECT_EQ(r->constSum, 12);
  EXPECT_EQ(r->endState, 3u);
  EXPECT_EQ(r->partial, 1u);
  EXPECT_EQ(r->complete, 1u);
  // Growth keeps the values and zeroes the new entries.
  EXPECT_EQ(VitResultReallocBuffWords(r, 9), 1);
  // Index 4 is the last old entry (10 + 4 = 14), index 8 the last new one.
  EXPECT_EQ(r->wordFrames[4], 14u);
  EXPECT_EQ(r->wordFrames[8], 0u);
  EXPECT_EQ(VitResultFreeMemory(r), 0);
  EXPECT_EQ(VitResultFreeMemory(nullptr), 0);
}

}  // namespace
