/*
 * Checks a store that gives each distinct string a dense index and looks it up both ways, from
 * string to index and from index to text. The tests fill a store with IsstInsert, compare what
 * IsstFind and IsstGet return with the strings put in, and read the capacity fields directly to
 * follow the growth of the buffers. An IsstPtr owns each store made successfully, so it is
 * released even when an ASSERT leaves the test early.
 */
#include "nbest/isstore.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct IsstDeleter {
  void operator()(Isst* s) const { IsstDelete(s); }
};
using IsstPtr = std::unique_ptr<Isst, IsstDeleter>;

TEST(IsstTest, IndexesAreDenseInOrderOfFirstInsertion) {
  IsstPtr st(IsstNew(4, 64, 8));
  ASSERT_NE(st, nullptr);
  // The empty string is an entry like the others, and \351 is a byte above 127, negative where
  // char is signed.
  const std::vector<std::string> strings = {"", "roquer", "pose", "\351chec", "prend"};
  for (size_t i = 0; i < strings.size(); ++i) {
    EXPECT_EQ(IsstInsert(st.get(), strings[i].c_str()), static_cast<int32_t>(i));
  }
  const int32_t size = IsstSize(st.get());
  // Each string takes its length plus the terminating zero, 25 bytes in all.
  EXPECT_EQ(size, 1 + 7 + 5 + 6 + 6);
  // A string already present keeps its index and adds nothing.
  EXPECT_EQ(IsstInsert(st.get(), "pose"), 2);
  EXPECT_EQ(IsstInsert(st.get(), ""), 0);
  EXPECT_EQ(IsstSize(st.get()), size);
  EXPECT_EQ(IsstCount(st.get()), 5);
  for (size_t i = 0; i < strings.size(); ++i) {
    SCOPED_TRACE(strings[i]);
    EXPECT_EQ(IsstFind(st.get(), strings[i].c_str()), static_cast<int32_t>(i));
    EXPECT_EQ(IsstGet(st.get(), static_cast<int32_t>(i)), strings[i]);
  }
  // A prefix and an extension of the stored "pose" must both miss.
  EXPECT_EQ(IsstFind(st.get(), "pos"), -1);
  EXPECT_EQ(IsstFind(st.get(), "poses"), -1);
}

TEST(IsstTest, BuffersGrowByWholeQuanta) {
  // Text grows by 8 bytes and the offsets by 2 entries at a time.
  IsstPtr st(IsstNew(2, 8, 2));
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(st->textCapacity, 8);
  EXPECT_EQ(st->indexCapacity, 2);
  struct Step {
    std::string s;
    int32_t textCapacity;
    int32_t indexCapacity;
  } steps[] = {
      {"abc", 8, 2},                  // 4 bytes used
      {"def", 8, 2},                  // 8: exactly full
      {"g", 16, 4},                   // 10: one quantum more; third offset
      {std::string(20, 'x'), 32, 4},  // 31: several quanta at once
      {"", 32, 6},                    // 32; fifth offset
      {"h", 40, 6},                   // 34
  };
  std::vector<std::string> held;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.s);
    // The count of strings already held is the index the next new one must get.
    EXPECT_EQ(IsstInsert(st.get(), step.s.c_str()), static_cast<int32_t>(held.size()));
    held.push_back(step.s);
    EXPECT_EQ(st->textCapacity, step.textCapacity);
    EXPECT_EQ(st->indexCapacity, step.indexCapacity);
  }
  EXPECT_EQ(IsstSize(st.get()), 34);
  // Indexes survive the moves of the text.
  for (size_t i = 0; i < held.size(); ++i) {
    EXPECT_EQ(IsstGet(st.get(), static_cast<int32_t>(i)), held[i]);
    EXPECT_EQ(IsstFind(st.get(), held[i].c_str()), static_cast<int32_t>(i));
  }
}

TEST(IsstTest, ManyStringsPastSeveralQuanta) {
  IsstPtr st(IsstNew(3, 16, 4));
  for (int i = 0; i < 500; ++i) {
    ASSERT_EQ(IsstInsert(st.get(), ("w" + std::to_string(i)).c_str()), i);
  }
  for (int i = 499; i >= 0; --i) {
    ASSERT_EQ(IsstFind(st.get(), ("w" + std::to_string(i)).c_str()), i);
    ASSERT_EQ(IsstGet(st.get(), i), "w" + std::to_string(i));
  }
  EXPECT_EQ(IsstCount(st.get()), 500);
  // Growth by whole quanta leaves each capacity a multiple of its quantum, however often it
  // happened.
  EXPECT_EQ(st->textCapacity % 16, 0);
  EXPECT_EQ(st->indexCapacity % 4, 0);
}

TEST(IsstTest, BadParametersGiveNone) {
  // A zero in any of the three places, or 31 in the first, yields no store.
  EXPECT_EQ(IsstNew(0, 16, 4), nullptr);
  EXPECT_EQ(IsstNew(31, 16, 4), nullptr);
  EXPECT_EQ(IsstNew(4, 0, 4), nullptr);
  EXPECT_EQ(IsstNew(4, 16, 0), nullptr);
  EXPECT_EQ(IsstDelete(nullptr), 0);
}

}  // namespace
