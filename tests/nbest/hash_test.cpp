/*
 * Tests a chained hash table from strings to 32-bit values: its hash function, insertion, lookup,
 * removal and dump. The fixture fills a table of two buckets with six keys before each of its
 * tests, so that searching and unlinking happen inside chains. Messages go to a buffer of the
 * caller, which may be null.
 */
#include "nbest/hash.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "nbest/internal/hash_internal.h"

namespace {

struct HashDeleter {
  void operator()(Hash* h) const { HashDelete(h); }
};
using HashPtr = std::unique_ptr<Hash, HashDeleter>;

TEST(HashTest, BitsOutsideOneToThirtyAreRefused) {
  struct Case {
    int32_t bits;
    const char* message;
  } cases[] = {
      {0, "Nbits 0 out of range [1,30]"},
      {31, "Nbits 31 out of range [1,30]"},
      {-1, "Nbits -1 out of range [1,30]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    char err[HASH_ERROR_TEXT_SIZE] = "";
    EXPECT_EQ(HashNew(c.bits, err), nullptr);
    EXPECT_STREQ(err, c.message);
    // The message buffer is optional, so the same refusal must work without one.
    EXPECT_EQ(HashNew(c.bits, nullptr), nullptr);
  }
  // One bit is the smallest accepted size and gives 2 buckets with mask 1.
  HashPtr h(HashNew(1, nullptr));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->size, 2);
  EXPECT_EQ(h->mask, 1u);
}

TEST(HashTest, HashValueTakesBytesAsSigned) {
  EXPECT_EQ(hashfonc(""), 0u);
  // Each step multiplies by 9 and adds the byte: 97 * 9 + 98 = 971, then 971 * 9 + 99 = 8838.
  EXPECT_EQ(hashfonc("abc"), 8838u);
  // 0xE9 counts as -23.
  EXPECT_EQ(hashfonc("\351"), static_cast<uint32_t>(-23));
  EXPECT_EQ(hashfonc("a\351"), 9u * 97u - 23u);
}

// Two buckets so that chains hold several keys.
class HashTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(h, nullptr);
    for (const auto& [key, value] : entries) ASSERT_EQ(HashInsert(h.get(), key, value, err), 0);
  }
  HashPtr h{HashNew(1, nullptr)};
  char err[HASH_ERROR_TEXT_SIZE] = "";
  // By the lowest bit of the hash, a and c go to bucket 1 and the other four keys to bucket 0. The
  // octal escape stops after three digits, whereas a hexadecimal one would absorb the c that
  // follows.
  std::vector<std::pair<const char*, uint32_t>> entries = {
      {"", 7}, {"a", 1}, {"b", 2}, {"c", 3}, {"roquer", 0xFFFFFFFFu}, {"\351chec", 5}};
};

TEST_F(HashTableTest, FindsEveryValue) {
  for (const auto& [key, value] : entries) {
    SCOPED_TRACE(key);
    uint32_t got = 12345;
    EXPECT_EQ(HashFind(h.get(), key, &got, err), 0);
    EXPECT_EQ(got, value);
    EXPECT_EQ(HashFind(h.get(), key, nullptr, nullptr), 0);
  }
}

TEST_F(HashTableTest, MissingKeyIsReported) {
  uint32_t got = 12345;
  // The key d hashes to 100 and ab to 971, so the two searches run through different buckets, both
  // holding other keys.
  EXPECT_EQ(HashFind(h.get(), "d", &got, err), -1);
  EXPECT_STREQ(err, "Key 'd' not found.");
  EXPECT_EQ(got, 12345u);
  uint32_t* slot = nullptr;
  EXPECT_EQ(HashFindX(h.get(), "ab", &slot, err), -1);
  EXPECT_STREQ(err, "Key 'ab' not found.");
  EXPECT_EQ(slot, nullptr);
}

TEST_F(HashTableTest, DuplicateKeyLeavesTheValue) {
  EXPECT_EQ(HashInsert(h.get(), "b", 99, err), -1);
  EXPECT_STREQ(err, "Duplicate entry 'b'.");
  uint32_t got = 0;
  ASSERT_EQ(HashFind(h.get(), "b", &got, nullptr), 0);
  EXPECT_EQ(got, 2u);
}

TEST_F(HashTableTest, FindXGivesTheStoredValue) {
  uint32_t* slot = nullptr;
  ASSERT_EQ(HashFindX(h.get(), "c", &slot, err), 0);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(*slot, 3u);
  *slot = 33;
  uint32_t got = 0;
  HashFind(h.get(), "c", &got, nullptr);
  EXPECT_EQ(got, 33u);
}

TEST_F(HashTableTest, RemoveUnlinksOneKey) {
  // In its chain b lies between roquer and the empty key, so both neighbours must stay reachable
  // once it is gone.
  EXPECT_EQ(HashRemove(h.get(), "b", err), 0);
  EXPECT_EQ(HashFind(h.get(), "b", nullptr, nullptr), -1);
  EXPECT_EQ(HashRemove(h.get(), "b", err), -1);
  EXPECT_STREQ(err, "Nonexistent key 'b'");
  for (const auto& [key, value] : entries) {
    if (std::string(key) == "b") continue;
    SCOPED_TRACE(key);
    uint32_t got = 0;
    EXPECT_EQ(HashFind(h.get(), key, &got, nullptr), 0);
    EXPECT_EQ(got, value);
  }
  EXPECT_EQ(HashInsert(h.get(), "b", 22, nullptr), 0);
}

struct Walk {
  std::vector<std::string> keys;
  size_t stopAfter = 0;  // 0: never stop
};

// A non-zero return makes HashDump stop and pass that value back; here it is 1 once stopAfter keys
// have been recorded.
int Record(const char* key, uint32_t, void* user) {
  auto* w = static_cast<Walk*>(user);
  w->keys.push_back(key);
  return w->stopAfter != 0 && w->keys.size() == w->stopAfter ? 1 : 0;
}

TEST_F(HashTableTest, DumpWalksBucketsInOrderNewestFirst) {
  // Even hash values go to bucket 0, odd ones to bucket 1; each chain is
  // newest first.
  std::vector<std::string> expected[2];
  // Inserting at the front reverses the order of entries: bucket 0 yields \351chec, roquer, b and
  // the empty key, bucket 1 yields c and a.
  for (const auto& [key, value] : entries)
    expected[hashfonc(key) & 1u].insert(expected[hashfonc(key) & 1u].begin(), key);
  std::vector<std::string> all = expected[0];
  all.insert(all.end(), expected[1].begin(), expected[1].end());
  Walk w;
  EXPECT_EQ(HashDump(h.get(), Record, &w), 0);
  EXPECT_EQ(w.keys, all);
  Walk stop;
  stop.stopAfter = 2;
  EXPECT_EQ(HashDump(h.get(), Record, &stop), 1);
  EXPECT_EQ(stop.keys, std::vector<std::string>(all.begin(), all.begin() + 2));
}

TEST(HashTest, LongKeyMessageIsCutToTheBuffer) {
  HashPtr h(HashNew(4, nullptr));
  const std::string key(5000, 'k');
  // The 16 extra bytes keep their # only if the cut message and its terminator stay within
  // HASH_ERROR_TEXT_SIZE.
  std::vector<char> buf(HASH_ERROR_TEXT_SIZE + 16, '#');
  EXPECT_EQ(HashFind(h.get(), key.c_str(), nullptr, buf.data()), -1);
  EXPECT_EQ(std::string(buf.data()), ("Key '" + key).substr(0, HASH_ERROR_TEXT_SIZE - 1));
  for (size_t i = HASH_ERROR_TEXT_SIZE; i < buf.size(); ++i) EXPECT_EQ(buf[i], '#');
}

TEST(HashTest, DeleteAcceptsNull) { EXPECT_EQ(HashDelete(nullptr), 0); }

}  // namespace
