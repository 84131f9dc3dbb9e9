/*
 * Checks the fixed-size record allocator through the addresses it hands out: records follow one
 * another in a block, a freed record is reused before fresh space is taken, and a full block is
 * followed by a new one linked in front of it. The allocators are held by FsaPtr, so KillFSA runs
 * even when a failed ASSERT leaves a test early.
 */
#include "nbest/fsa.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>

namespace {

struct FsaDeleter {
  void operator()(FSA* a) const { KillFSA(a); }
};
using FsaPtr = std::unique_ptr<FSA, FsaDeleter>;

// Returns the record as char* so that tests can compare addresses by byte distance.
char* Alloc(FSA* a) { return static_cast<char*>(fsmalloc(a)); }

TEST(FsaTest, RecordSizeIsRoundedToFourBytesAndHoldsALink) {
  // A multiple of 4, never below a pointer: a freed record holds the link of
  // the free list.
  constexpr int32_t kWord = sizeof(void*);
  // A size of 9 goes up to 12, while 1 and 4 go up to the pointer size; a zero or negative size or
  // count gives no allocator.
  struct Case {
    int32_t size;
    int32_t perBlock;
    int32_t rounded;  // 0: no allocator
  } cases[] = {
      {1, 10, kWord}, {4, 10, kWord}, {kWord, 10, kWord}, {9, 10, 12}, {12, 10, 12}, {13, 10, 16},
      {24, 10, 24},   {0, 10, 0},     {-8, 10, 0},        {-3, 10, 0}, {8, 0, 0},    {8, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " x " << c.perBlock);
    FsaPtr a(NewFSA(c.size, c.perBlock));
    if (c.rounded == 0) {
      EXPECT_EQ(a, nullptr);
      continue;
    }
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->recSize, c.rounded);
    EXPECT_EQ(a->flags, 0u);
  }
}

TEST(FsaTest, BlockIsUsedUpBeforeANewOne) {
  FsaPtr a(NewFSA(12, 3));
  const int32_t rec = a->recSize;
  FsaBlock* first = a->current;
  char* r0 = Alloc(a.get());
  EXPECT_EQ(Alloc(a.get()), r0 + rec);
  EXPECT_EQ(Alloc(a.get()), r0 + 2 * rec);
  EXPECT_EQ(a->current, first);
  char* r3 = Alloc(a.get());
  ASSERT_NE(r3, nullptr);
  EXPECT_NE(a->current, first);
  EXPECT_EQ(a->current->next, first);
  EXPECT_EQ(a->current->memory, r3);
  EXPECT_EQ(a->current->used, 1);
  // Every record is writable over its whole size.
  std::memset(r3, 0x5A, static_cast<size_t>(rec));
}

TEST(FsaTest, LastRecordGivenBackIsTheFirstReused) {
  FsaPtr a(NewFSA(16, 4));
  char* r0 = Alloc(a.get());
  char* r1 = Alloc(a.get());
  char* r2 = Alloc(a.get());
  fsfree(r0, a.get());
  fsfree(r2, a.get());
  EXPECT_EQ(Alloc(a.get()), r2);
  EXPECT_EQ(Alloc(a.get()), r0);
  // Free list empty: back to bumping.
  EXPECT_EQ(Alloc(a.get()), r1 + 2 * a->recSize);
}

TEST(FsaTest, NoGrowthFlagStopsAtTheEndOfTheBlock) {
  FsaPtr a(NewFSA(8, 2));
  // With two records per block the third request fails instead of adding a block, yet a freed
  // record can still be handed out.
  a->flags = FSA_NO_GROWTH;
  char* r0 = Alloc(a.get());
  ASSERT_NE(Alloc(a.get()), nullptr);
  EXPECT_EQ(Alloc(a.get()), nullptr);
  fsfree(r0, a.get());
  EXPECT_EQ(Alloc(a.get()), r0);
}

TEST(FsaTest, ResetKeepsOnlyTheFirstBlock) {
  FsaPtr a(NewFSA(8, 2));
  char* r0 = Alloc(a.get());
  std::set<char*> seen{r0};
  // Eight records at two per block need four blocks, so the reset has three to drop.
  for (int i = 0; i < 7; ++i) seen.insert(Alloc(a.get()));
  EXPECT_EQ(seen.size(), 8u);
  fsfree(r0, a.get());
  ResetFSA(a.get());
  EXPECT_EQ(a->current->next, nullptr);
  EXPECT_EQ(a->freeList, nullptr);
  EXPECT_EQ(Alloc(a.get()), r0);
  EXPECT_EQ(Alloc(a.get()), r0 + a->recSize);
  EXPECT_NE(Alloc(a.get()), nullptr);
}

TEST(FsaTest, KillAcceptsNull) { EXPECT_EQ(KillFSA(nullptr), 0); }

}  // namespace
