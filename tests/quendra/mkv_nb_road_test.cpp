// Frame selection values and reference sentences of the utterance road.
#include "quendra/mkv_nb_road.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quendra/mkv_nb_reco.h"
#include "toolkit/smb.h"

namespace {

// The selected frames of a decoded selection, from its flags.
std::vector<int> Selected(const ValidFrames& vf) {
  std::vector<int> v;
  // Frames are numbered from 1, so entry 0 is skipped; size is one past the highest frame and
  // bounds the walk.
  for (int k = 1; k < vf.size; ++k)
    if (vf.flags[k]) v.push_back(k);
  return v;
}

TEST(MkvNbDecodeValidFrames, RangesFlagsAndMap) {
  // Bounds are inclusive and a start below 1 selects from frame 1. The last range sets the size:
  // "[20,30][1,10]" gives 11, and frames 20 to 30 drop out. A space may follow a comma but not
  // precede it, so "[2 ,3]" is refused.
  struct Case {
    const char* value;
    int valid;
    int size;  // highest selectable frame + 1
    std::vector<int> frames;
  } cases[] = {
      {"[3,5]", 1, 6, {3, 4, 5}},
      {"[1,2][4,5]", 1, 6, {1, 2, 4, 5}},
      {"[20,30][1,10]", 1, 11, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"[5,]", 1, 2, {}},
      {"[,3]", 1, 4, {1, 2, 3}},
      {"[-4, 2]  ", 1, 3, {1, 2}},
      {"  [ 2,3]", 1, 4, {2, 3}},
      {"[0,0]", 1, 2, {}},
      {"[0,1]", 1, 2, {1}},
      {"13,59", 0, 0, {}},
      {"[13;59]", 0, 0, {}},
      {"[2,3]x[4,5]", 0, 0, {}},
      {"[2 ,3]", 0, 0, {}},
      {"", 0, 0, {}},
      {"   ", 0, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ValidFrames vf{};
    std::string text = c.value;
    EXPECT_EQ(MkvNbDecodeValidFrames(text.data(), &vf), c.valid);
    EXPECT_EQ(vf.size, c.size);
    EXPECT_EQ(text, c.value) << "the value is left as it was";
    if (c.valid) {
      ASSERT_NE(vf.flags, nullptr);
      ASSERT_NE(vf.map, nullptr);
      ASSERT_EQ(Selected(vf), c.frames);
      // Entry 0 holds the frame before the first selected one: 2 for "[3,5]". With nothing
      // selected it is size - 1, thus 1 for "[5,]". Entries from 1 on list the selected frames in
      // order.
      EXPECT_EQ(vf.map[0], c.frames.empty() ? c.size - 1 : c.frames[0] - 1);
      for (size_t i = 0; i < c.frames.size(); ++i) EXPECT_EQ(vf.map[i + 1], c.frames[i]);
    } else {
      EXPECT_EQ(vf.flags, nullptr);
      EXPECT_EQ(vf.map, nullptr);
    }
    // Called after a refused value too, where both arrays are null.
    MkvNbFreeMemValidFrames(&vf);
    EXPECT_EQ(vf.size, 0);
  }
}

// The bounds exceed 64 bits and are held at the maximum, which also limits the memory used. The
// low frames must still be mapped correctly.
TEST(MkvNbDecodeValidFrames, AHugeFrameNumberIsBounded) {
  ValidFrames vf{};
  std::string text = "[1,2][99999999999999999999,99999999999999999999]";
  EXPECT_EQ(MkvNbDecodeValidFrames(text.data(), &vf), 1);
  EXPECT_EQ(vf.size, MKV_NB_MAX_SELECT_FRAME + 1);
  EXPECT_EQ(vf.map[1], 1);
  EXPECT_EQ(vf.map[2], 2);
  MkvNbFreeMemValidFrames(&vf);
}

TEST(MkvNbSeqRef, WordsBecomeRanksOfTheReferenceList) {
  SmbList* list = nullptr;
  // Insertion order matters here: it makes the ranks 1, 2 and 3 follow the loop below.
  ASSERT_EQ(SMB_ListDefine("nom", SMB_ORDER_INSERTION, &list), 0u);
  for (const char* w : {"roquer", "met la reine", "pose"}) {
    SmbUnit* u = nullptr;
    SMB_UnitDefine(list, w, &u);
  }
  // Backquotes group a name containing spaces, and a missing closing one extends it to the end.
  // One unknown word rejects the whole sentence. A tab does not separate words.
  struct Case {
    const char* sentence;
    bool found;
    std::vector<uint32_t> words;
  } cases[] = {
      {"roquer pose", true, {1, 3}},         {"  pose   roquer ", true, {3, 1}},
      {"`met la reine` pose", true, {2, 3}}, {"pose `met la reine", true, {3, 2}},
      {"met la reine", false, {}},           {"", true, {}},
      {"roquer\tpose", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentence);
    std::string text = c.sentence;
    SeqWord* q = MkvNbSeqRef(text.data(), list);
    ASSERT_EQ(q != nullptr, c.found);
    if (q != nullptr) {
      EXPECT_EQ(std::vector<uint32_t>(q->words, q->words + q->nbWords), c.words);
    }
    EXPECT_EQ(FreeSeqWord(q), nullptr);
    EXPECT_EQ(text, c.sentence);
  }
  // No sentence gives an empty sequence, whereas no list gives null.
  SeqWord* none = MkvNbSeqRef(nullptr, list);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->nbWords, 0);
  FreeSeqWord(none);
  EXPECT_EQ(MkvNbSeqRef(const_cast<char*>("roquer"), nullptr), nullptr);
  SMB_ListDelete(&list);
}

}  // namespace
