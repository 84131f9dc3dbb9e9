// Texts on the text reader's limits, as the fuzzer (fuzz/fuzz_txt.cpp)
// drives them: every text is read from memory and from a file of the same
// bytes, and both readings must give the same tokens and end with the same
// code: a line of 8190 characters (the most) and of 8191, a file that
// includes itself until the nesting limit, a synonym that names itself
// through another, strings cut or badly escaped, an include without a name.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "toolkit/txt.h"

namespace {

class TxtFuzzCases : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/txt_fuzzcases_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  std::string dir_;
};

struct Read {
  std::vector<std::string> tokens;
  unsigned code = 0;  // the code that ended the reading (0 at the end of the data)
};

Read readTokens(TxtReader* reader) {
  Read out;
  static std::vector<char> err(TXT_ERROR_TEXT_SIZE);
  for (int i = 0; i < 100000; ++i) {
    unsigned kind = 0;
    out.code = TXT_ReadToken(reader, &kind, err.data());
    if (out.code != 0 || kind == TXT_END_OF_DATA) break;
    out.tokens.emplace_back(reader->token);
  }
  return out;
}

struct Case {
  const char* name;
  std::string text;
  unsigned code;       // ending code
  size_t tokensFirst;  // tokens read before it
};

TEST_F(TxtFuzzCases, MemoryAndFileReadTheSameAndEndWithTheSameCode) {
  const std::string run(8187, 'x');  // "a ", the run and the line feed: 8190
  const Case cases[] = {
      {"line of 8190 characters", "a " + run + "\nb\n", 0, 3},
      {"line of 8191 characters", "a " + run + "y\nb\n", TXT_ERR_LONG_LINE, 0},
      {"file including itself", "t\n#include \"main.cod\"\n", TXT_ERR_INCLUDE_DEPTH,
       size_t(TXT_MAX_INCLUDE_DEPTH)},
      {"synonyms naming each other", "#define A B\n#define B A\nq A\n", TXT_ERR_SYNONYM_LOOP, 1},
      {"string cut by the line end", "k \"abc\nz\n", TXT_ERR_STRING, 1},
      {"string with a bad escape", "\"a\\tb\"\n", TXT_ERR_ESCAPE, 0},
      {"include without a name", "#include\nw\n", TXT_ERR_INCLUDE_NONAME, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write("main.cod", c.text);
    TxtReader* mem = nullptr;
    ASSERT_EQ(TXT_OpenMem(path.c_str(), ".cod", nullptr, nullptr, 0, c.text.c_str(), &mem), 0u);
    const Read fromMemory = readTokens(mem);
    TXT_Close(mem);
    std::vector<char> err(TXT_ERROR_TEXT_SIZE);
    TxtReader* file = nullptr;
    ASSERT_EQ(TXT_Open(path.c_str(), ".cod", nullptr, nullptr, err.data(), &file), 0u);
    const Read fromFile = readTokens(file);
    for (int i = 0; i < TXT_MAX_INCLUDE_DEPTH + 2 && TXT_Close(file) == TXT_ERR_CLOSE; ++i) {
    }
    EXPECT_EQ(fromMemory.code, c.code);
    EXPECT_EQ(fromFile.code, c.code);
    EXPECT_EQ(fromMemory.tokens.size(), c.tokensFirst);
    EXPECT_EQ(fromMemory.tokens, fromFile.tokens);
  }
}

}  // namespace
