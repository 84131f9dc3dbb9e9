// The text reader on arbitrary texts, read from memory (TXT_OpenMem) and
// from a file (TXT_Open), with a mix of plain and typed reads chosen by the
// first input byte; with its bit 0 the two traces must agree. The text is also written as main.cod
// and inc.cod in the scratch directory, so that "#include" finds a file (itself included). Inputs
// that name device or process files are skipped: reading an endless file is not a fault of the
// reader.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "toolkit/txt.h"

namespace {

unsigned directiveHook(TxtReader* reader, void* argument) {
  (void)argument;
  // Read what is left of the line, as a hook of a caller would.
  unsigned kind = 0;
  for (int i = 0; i < 64; ++i) {
    if (TXT_ReadToken(reader, &kind, nullptr) != 0) return 0;
    if (kind & 0x0700) break;
  }
  return 0;
}

void checkToken(const TxtReader* r) {
  if (std::memchr(r->token, '\0', TXT_LINE_SIZE) == nullptr) std::abort();
  if (r->length != std::strlen(r->token) && (r->kind & 0x3800) != 0 &&
      r->kind != TXT_STRING)  // a string may hold an escaped NUL-free text only
    std::abort();
}

struct Step {
  unsigned result, kind, length;
  std::string token, error;
  bool operator==(const Step&) const = default;
};

// Reads until the end of the data or a read fault, with the mix of reads
// chosen by ops; the trace of every read.
std::vector<Step> readAll(TxtReader* reader, unsigned ops, std::vector<char>& err) {
  std::vector<Step> trace;
  for (int i = 0; i < 20000; ++i) {
    unsigned kind = 0;
    short s = 0;
    int32_t l = 0;
    float f = 0;
    unsigned r;
    err[0] = '\0';
    switch ((ops + unsigned(i) * (1 + (ops & 3))) % 10) {
      case 0:
        r = TXT_ReadToken(reader, &kind, err.data());
        break;
      case 1:
        r = TXT_ReadWord(reader, &kind, err.data());
        break;
      case 2:
        r = TXT_ReadValue(reader, &kind, err.data());
        break;
      case 3:
        r = TXT_GetToken(reader, TXT_SYMBOL | TXT_STRING, &kind, err.data(), "tok %d", i);
        break;
      case 4:
        r = TXT_GetDelim(reader, ";,=()", &kind, err.data(), "delim");
        break;
      case 5:
        r = TXT_GetShort(reader, &s, err.data(), "short %s", "x");
        break;
      case 6:
        r = TXT_GetLong(reader, &l, err.data(), "long");
        break;
      case 7:
        r = TXT_GetFloat(reader, &f, err.data(), "float");
        break;
      case 8:
        r = TXT_GetRawLine(reader, err.data(), "raw");
        break;
      default:
        r = TXT_ErrorMess(reader, err.data(), "here %d", i);
        break;
    }
    if (std::memchr(err.data(), '\0', err.size()) == nullptr) std::abort();
    checkToken(reader);
    trace.push_back({r, reader->kind, reader->length, reader->token, err.data()});
    if (r != 0 && r != TXT_ERR_TOKEN && r != TXT_ERR_NOT_VALUE && r != 257 && r != 258 &&
        r != 259 && r != 260)
      break;  // a read fault: the caller reports and closes
    if (reader->kind == TXT_END_OF_DATA || r == TXT_ERR_VALUE_END || r == TXT_ERR_INT_END ||
        r == TXT_ERR_FLOAT_END)
      break;
    if (r == TXT_ERR_TOKEN && reader->source == nullptr) break;
  }
  return trace;
}

void closeAll(TxtReader* reader) {
  // A fault of closing leaves the reader open at that level: close again.
  for (int i = 0; i < TXT_MAX_INCLUDE_DEPTH + 2 && TXT_Close(reader) == TXT_ERR_CLOSE; ++i) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  for (const char* bad : {"dev", "proc", "sys", "run"})
    if (text.find(bad) != std::string::npos) return 0;
  const std::string main = fuzz::scratchPath("main.cod");
  fuzz::writeFile(main, data + 1, size - 1);
  fuzz::writeFile(fuzz::scratchPath("inc.cod"), data + 1, size - 1);
  static std::vector<char> err(TXT_ERROR_TEXT_SIZE);
  err[0] = '\0';
  const unsigned ops = mode >> 1;

  // The text from memory (cut at its first NUL, as a C text is).
  TxtReader* reader = nullptr;
  unsigned r = TXT_OpenMem(main.c_str(), ".cod", directiveHook, nullptr, 0, text.c_str(), &reader);
  if (r != 0 || reader == nullptr) std::abort();
  const std::vector<Step> fromMemory = readAll(reader, ops, err);
  closeAll(reader);

  // The same text from its file: without NUL bytes, the same reads give the
  // same tokens, codes and messages.
  reader = nullptr;
  r = TXT_Open(main.c_str(), ".cod", directiveHook, nullptr, err.data(), &reader);
  if (r != 0) {
    if (reader != nullptr) std::abort();
    return 0;
  }
  const std::vector<Step> fromFile = readAll(reader, ops, err);
  closeAll(reader);
  if ((mode & 1) && text.find('\0') == std::string::npos && fromFile != fromMemory) std::abort();
  return 0;
}
