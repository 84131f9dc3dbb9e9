// The BDL reader on arbitrary streams: BdlNext until the end, every field of
// every record read back, comment and inline callbacks that touch what they
// are given. The first input byte picks the reader's set-up (free mode or a
// specification, small or standard line buffer, inline callback, remove
// meta); with bit 0x10 the first line of the input is the specification.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "speechdata/bdl.h"

namespace {

volatile size_t g_sink;

void touch(const char* text) {
  if (text != nullptr) g_sink = g_sink + std::strlen(text);
}

void onComment(Bdl* bdl) { touch(BdlGetInputLine(bdl)); }

int32_t onInline(Bdl* bdl, const void* data, int32_t n) {
  (void)bdl;
  if (n < 0 || (n > 0 && data == nullptr)) std::abort();
  const auto* p = static_cast<const unsigned char*>(data);
  for (int32_t i = 0; i < n; ++i) g_sink = g_sink + p[i];
  return 0;
}

// A value without backslash or line end, quoted by the writer and read back
// on a line of its own, is the same value.
void checkQuotedRoundTrip(const char* value) {
  const size_t len = std::strlen(value);
  if (len > 900 || std::strpbrk(value, "\\\n") != nullptr) return;
  std::vector<char> quoted(2 * len + 4);  // one byte always stays free
  if (BdlValueEscapeDoubleQuotes(value, quoted.data(), int(quoted.size())) != 0) std::abort();
  std::string line = "F=" + std::string(quoted.data()) + " ;\n";
  std::FILE* f = fmemopen(line.data(), line.size(), "rb");
  if (f == nullptr) return;
  Bdl* b = BdlNewFromStream(f, nullptr, 10000);
  if (b == nullptr) std::abort();
  int32_t status = 0;
  if (BdlNext(b, &status, nullptr) != 1) std::abort();
  const char* back = BdlFieldValue(b, 0);
  if (back == nullptr || std::strcmp(back, value) != 0) std::abort();
  BdlFree(b);
  std::fclose(f);
}

// The message must be a terminated text inside the caller's buffer.
void checkMessage(const char* msg) {
  if (std::memchr(msg, '\0', BDL_MSG_MAX) == nullptr) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  ++data;
  --size;
  std::string spec =
      "[Src+] [Type+] [File+] [Num+] [Name+] [Ref+] [Flags+] [OffLen+] Key -[Cut] [Seen+]";
  if (mode & 0x10) {
    const uint8_t* nl = static_cast<const uint8_t*>(std::memchr(data, '\n', size));
    const size_t len = nl ? size_t(nl - data) : size;
    spec.assign(reinterpret_cast<const char*>(data), len);
    data += nl ? len + 1 : len;
    size -= nl ? len + 1 : len;
  }
  // fmemopen needs a non-empty buffer; the copy also gives ASan exact bounds.
  std::vector<char> bytes(data, data + size);
  bytes.push_back('\0');
  std::FILE* stream = fmemopen(bytes.data(), size == 0 ? 1 : size, "rb");
  if (stream == nullptr) return 0;
  if (size == 0) std::fgetc(stream);  // an empty stream
  const int32_t maxLen = (mode & 0x20) ? 10000 : 2 + (mode >> 6) * 17;
  Bdl* bdl = BdlNewFromStream(stream, (mode & 0x01) ? nullptr : spec.c_str(), maxLen);
  if (bdl == nullptr) {
    std::fclose(stream);
    return 0;
  }
  if (mode & 0x02) BdlSetCommentCB(bdl, onComment);
  if (mode & 0x04) BdlSetInlineCB(bdl, onInline);
  if (mode & 0x08) BdlSetRemoveMeta(bdl, 1);
  std::vector<char> msg(BDL_MSG_MAX);
  int lastLine = 0;
  for (int calls = 0;; ++calls) {
    // Every call reads at least one line or ends the stream.
    if (calls > int(size) + 2) std::abort();
    int32_t status = 0;
    msg[0] = '\0';
    const int32_t r = BdlNext(bdl, &status, msg.data());
    if (r == 0) break;
    if (r != 1 && r != 2 && r != -1) std::abort();
    if (BdlGetLineNum(bdl) < lastLine) std::abort();
    lastLine = BdlGetLineNum(bdl);
    if (r == -1) {
      if (status != -1) std::abort();
      checkMessage(msg.data());
      continue;
    }
    if (r == 1) {
      const int32_t n = BdlGetFieldsNum(bdl);
      for (int32_t i = -1; i <= n; ++i) {
        touch(BdlFieldValue(bdl, i));
        touch(BdlFieldName(bdl, i));
        g_sink = g_sink + BdlIsMetaValue(bdl, i);
        const char* v = BdlFieldValue(bdl, i);
        if (v != nullptr) {
          // The writer's quoting, into a buffer of exactly the size given.
          g_sink = g_sink + BdlValueNeedsQuotes(v);
          checkQuotedRoundTrip(v);
          const size_t len = std::strlen(v);
          for (size_t cap : {size_t(2), len / 2 + 2, 2 * len + 3}) {
            std::vector<char> out(cap);
            g_sink = g_sink + BdlValueEscapeDoubleQuotes(v, out.data(), int(cap));
          }
        }
      }
      touch(BdlGetInputLine(bdl));
      if (BdlFieldIndex(bdl, "src") != BdlFieldIndex(bdl, "SRC")) std::abort();
    }
  }
  BdlFree(bdl);
  std::fclose(stream);
  return 0;
}
