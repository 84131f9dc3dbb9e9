// BDL streams that the fuzzer (fuzz/fuzz_bdl.cpp) found on the reader's
// limits: a line buffer of two bytes, an inline block cut by the end of the
// stream, a negative inline count, sticky values that outgrow the meta
// stores, and grammar faults on lines of one or two characters. Each gives
// its error (result -1, status -1, the message) and reading goes on with the
// next line, never moving back in the stream.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "speechdata/bdl.h"

namespace {

struct Outcome {
  int32_t result;
  std::string message;  // for -1
};

struct Case {
  const char* name;
  const char* spec;  // null: free mode
  int32_t maxLen;
  bool inlineCallback;
  std::string input;
  std::vector<Outcome> outcomes;  // results of BdlNext up to and including 0
};

int32_t ignoreBlock(Bdl*, const void*, int32_t) { return 0; }

std::vector<Outcome> readAll(const Case& c) {
  std::vector<Outcome> got;
  std::string bytes = c.input;
  std::FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
  if (f == nullptr) return got;
  Bdl* b = BdlNewFromStream(f, c.spec, c.maxLen);
  if (b != nullptr) {
    if (c.inlineCallback) BdlSetInlineCB(b, ignoreBlock);
    for (int i = 0; i < 20; ++i) {
      int32_t status = 0;
      std::vector<char> msg(BDL_MSG_MAX, '\0');
      const int32_t r = BdlNext(b, &status, msg.data());
      if (r == -1) {
        EXPECT_EQ(status, -1);
      }
      got.push_back({r, r == -1 ? std::string(msg.data()) : std::string()});
      if (r == 0) break;
    }
    BdlFree(b);
  }
  std::fclose(f);
  return got;
}

const char* const kSpec = "[Src+] [Type+] [File+] Key";

TEST(BdlFuzzCases, LimitsAndGrammarFaultsGiveTheirErrorAndReadingGoesOn) {
  const Case cases[] = {
      {"line buffer of two bytes holds no character",
       kSpec,
       2,
       false,
       "e\n#\n",
       {{-1, "Line 1: line too long (2)"}, {-1, "Line 2: line too long (2)"}, {0, ""}}},
      {"inline block cut by the end of the stream",
       kSpec,
       10000,
       true,
       "!INL:8",
       {{-1, "Line 1: inline block truncated (0 of 8 bytes)"}, {0, ""}}},
      {"negative inline count",
       nullptr,
       10000,
       true,
       "\n!INL:-3m\nKey=1 ;\n",
       {{-1, "Line 2: invalid inline count (-3)"}, {1, ""}, {0, ""}}},
      {"negative inline count without callback",
       nullptr,
       10000,
       false,
       "!INL: -1\nKey=1 ;\n",
       {{-1, "Line 1: invalid inline count (-1)"}, {1, ""}, {0, ""}}},
      {"sticky values outgrow the meta stores",
       nullptr,
       36,
       false,
       // Free mode keeps every name: 16 bytes a line in the stores of 72.
       "!EXP: Aaaa=bbbbbbbbbb ;\n!EXP: Cccc=dddddddddd ;\n!EXP: Eeee=ffffffffff ;\n"
       "!EXP: Gggg=hhhhhhhhhh ;\n!EXP: Iiii=jjjjjjjjjj ;\nKey=1 ;\n",
       {{-1, "Line 5: meta values too long (72)"}, {1, ""}, {0, ""}}},
      {"empty fields",
       nullptr,
       36,
       false,
       ";\n;\n;",
       {{-1, "Line 1: invalid empty field / unexpected ';'"},
        {-1, "Line 2: invalid empty field / unexpected ';'"},
        {-1, "Line 3: invalid empty field / unexpected ';'"},
        {0, ""}}},
      {"quoted value followed by text",
       nullptr,
       10000,
       false,
       "m=\"\"e",
       {{-1, "Line 1: unexpected characters after value '' of field 'm'"}, {0, ""}}},
      {"empty name, quote open to the end",
       nullptr,
       10000,
       false,
       "=\"\n",
       {{-1, "Line 1: unterminated quote in field ''"}, {0, ""}}},
      {"name at the end of the stream",
       nullptr,
       10000,
       false,
       "Ra",
       {{-1, "Line 1: '=' expected after 'Ra'"}, {0, ""}}},
      {"duplicate field on a meta line",
       kSpec,
       10000,
       false,
       "!EXP: File= ; File=\nKey=2 ;\n",
       {{-1, "Line 1: duplicate field 'File'"}, {1, ""}, {0, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Outcome> got = readAll(c);
    ASSERT_EQ(got.size(), c.outcomes.size());
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].result, c.outcomes[i].result);
      EXPECT_EQ(got[i].message, c.outcomes[i].message);
    }
  }
}

}  // namespace
