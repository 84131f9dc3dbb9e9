// Model descriptor: lookups by class name and index, word names, the word
// dump and the release of partly built descriptors.
#include "dec/mkv_dsc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dec/coef_dsc.h"
#include "dec/pdf_sub.h"

namespace {

char* Text(const char* bytes, size_t size) {
  char* t = static_cast<char*>(std::malloc(size));
  std::memcpy(t, bytes, size);
  return t;
}

// Three words ("", "oui", "non") and three classes, two of them named "A".
MkvDsc* MakeDsc() {
  MkvDsc* d = MkvDscAllocMemory();
  d->wordTextSize = 9;
  d->wordText = Text("\0oui\0non", 9);
  d->nbWords = 3;
  d->words = static_cast<const char**>(std::calloc(3, sizeof(char*)));
  d->words[0] = d->wordText;
  d->words[1] = d->wordText + 1;
  d->words[2] = d->wordText + 5;
  d->classTextSize = 6;
  d->classText = Text("A\0B\0A", 6);
  d->nbClasses = 3;
  d->classes = static_cast<MkvClasSynt*>(std::calloc(3, sizeof(MkvClasSynt)));
  d->classes[0] = {d->classText, 7};
  d->classes[1] = {d->classText + 2, 8};
  d->classes[2] = {d->classText + 4, 9};
  return d;
}

std::string Dump(const MkvDsc* d) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  MkvDscDumpWords(d, f);
  std::fclose(f);
  std::string s(buf, len);
  std::free(buf);
  return s;
}

TEST(MkvDsc, ClassLookups) {
  MkvDsc* d = MakeDsc();
  struct Case {
    const char* name;
    int32_t entry;
    uint32_t index;
  };
  const Case cases[] = {
      {"A", 7, 0},  // the first of two classes named A
      {"B", 8, 1}, {"C", -1, UINT32_MAX}, {"", -1, UINT32_MAX}, {"AB", -1, UINT32_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MkvDscFindEntryState(d, c.name), c.entry);
    EXPECT_EQ(MkvDscFindNumClas(d, c.name), c.index);
  }
  EXPECT_EQ(MkvDscGetEntryState(d, 2), 9);
  EXPECT_EQ(MkvDscGetEntryState(d, 3), -1);
  EXPECT_STREQ(MkvDscGetPtrSynt(d, 1), "B");
  EXPECT_EQ(MkvDscGetPtrSynt(d, 3), nullptr);
  EXPECT_EQ(MkvDscFreeMemory(d), nullptr);
}

TEST(MkvDsc, NoClasses) {
  MkvDsc* d = MkvDscAllocMemory();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(MkvDscFindEntryState(d, "A"), -1);
  EXPECT_EQ(MkvDscFindNumClas(d, "A"), UINT32_MAX);
  EXPECT_EQ(MkvDscGetPtrSynt(d, 0), nullptr);
  EXPECT_EQ(MkvDscGetEntryState(d, 0), -1);
  EXPECT_EQ(MkvDscGetPtrMot(d, 0), nullptr);
  EXPECT_EQ(Dump(d), "");
  EXPECT_EQ(MkvDscFreeMemory(d), nullptr);
}

TEST(MkvDsc, WordsAndDump) {
  MkvDsc* d = MakeDsc();
  EXPECT_STREQ(MkvDscGetPtrMot(d, 0), "");
  EXPECT_STREQ(MkvDscGetPtrMot(d, 2), "non");
  EXPECT_EQ(MkvDscGetPtrMot(d, 3), nullptr);
  EXPECT_EQ(Dump(d), "\noui\nnon\n");
  MkvDscDumpWords(d, nullptr);  // writes nothing, does not crash
  MkvDscFreeMemory(d);
}

TEST(MkvDsc, FreeReleasesWhatIsPresent) {
  EXPECT_EQ(MkvDscFreeMemory(nullptr), nullptr);
  // Without sub-descriptors (ASan checks that the rest is released).
  EXPECT_EQ(MkvDscFreeMemory(MakeDsc()), nullptr);
  // With both sub-descriptors attached.
  MkvDsc* d = MakeDsc();
  d->coefDsc = CoefDscAllocMemory();
  d->pdfDsc = PdfDscAllocMemory();
  d->transWeights = static_cast<int32_t*>(std::calloc(4, sizeof(int32_t)));
  EXPECT_EQ(MkvDscFreeMemory(d), nullptr);
}

}  // namespace
