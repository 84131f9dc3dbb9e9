// Wildcard matching, compaction and the code-page conversions on arbitrary
// texts, into destinations of exactly the size given. Input: the text, a NUL,
// the pattern (a second NUL and what follows are ignored); the first byte
// picks the destination size.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "toolkit/str.h"

namespace {

using Conv = unsigned (*)(const char*, char*, int);

void checkConv(Conv fn, const unsigned char* table, const std::string& src, int size) {
  std::vector<char> dst(size > 0 ? size_t(size) : 1, '\x7f');
  const unsigned r = fn(src.c_str(), dst.data(), size);
  const size_t len = src.size();
  if (size < 1) {
    if (dst[0] != '\x7f') std::abort();  // nothing written
    if (r != STR_ERR_TOO_LONG) std::abort();
    return;
  }
  // 0 when the text fits with one byte to spare, else 321; the result is cut
  // to size - 1 characters and always terminated.
  if ((len + 2 <= size_t(size)) != (r == 0)) std::abort();
  const size_t kept = len < size_t(size) - 1 ? len : size_t(size) - 1;
  if (dst[kept] != '\0') std::abort();
  for (size_t i = 0; i < kept; ++i)
    if (static_cast<unsigned char>(dst[i]) != table[static_cast<unsigned char>(src[i])])
      std::abort();
}

// Reference: trim, and each inner run of white space becomes one blank.
std::string compact(const std::string& t) {
  auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  std::string out;
  bool gap = false;
  for (char c : t) {
    if (space(c)) {
      gap = !out.empty();
    } else {
      if (gap) out += ' ';
      gap = false;
      out += c;
    }
  }
  return out;
}

// Reference matcher: "*" any run, "?" and "%" one character.
bool globMatch(const std::string& t, const std::string& p) {
  if (t.empty() || p.empty()) return false;
  std::vector<char> row(t.size() + 1, 0), next(t.size() + 1);
  row[0] = 1;
  for (char pc : p) {
    std::fill(next.begin(), next.end(), 0);
    if (pc == '*') {
      char any = 0;
      for (size_t i = 0; i <= t.size(); ++i) next[i] = any = char(any | row[i]);
    } else {
      for (size_t i = 0; i < t.size(); ++i)
        if (row[i] && (pc == '?' || pc == '%' || pc == t[i])) next[i + 1] = 1;
    }
    row.swap(next);
  }
  return row[t.size()] != 0;
}

std::string upper(std::string t) {
  for (char& c : t)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int dstSize = int(data[0]) - 2;  // -2 to 253
  const char* begin = reinterpret_cast<const char*>(data + 1);
  const char* end = begin + size - 1;
  const char* nul = static_cast<const char*>(std::memchr(begin, '\0', size_t(end - begin)));
  const std::string text(begin, nul ? nul : end);
  std::string pattern;
  if (nul) {
    const char* p = nul + 1;
    const char* nul2 = static_cast<const char*>(std::memchr(p, '\0', size_t(end - p)));
    pattern.assign(p, nul2 ? nul2 : end);
  }

  int match = 7;
  unsigned r = STR_MatchWild(text.c_str(), pattern.c_str(), &match);
  if (r == 0 && match != 0 && match != 1) std::abort();
  if (r != 0 && (r != STR_ERR_TOO_LONG || match != 7)) std::abort();
  const std::string ct = compact(text), cp = compact(pattern);
  const bool fits = ct.size() < size_t(STR_WILD_SIZE) && cp.size() < size_t(STR_WILD_SIZE);
  if ((r == 0) != fits) std::abort();
  if (r == 0 && match != int(globMatch(ct, cp))) std::abort();
  int same = 7;
  if (STR_MatchWild(text.c_str(), text.c_str(), &same) == 0 &&
      text.find_first_of("*?%") == std::string::npos) {
    // A text without wildcard characters matches itself unless it is blank.
    if (same != (text.find_first_not_of(" \t\n\v\f\r") != std::string::npos)) std::abort();
  }
  match = 7;
  r = STR_CompareWild(text.c_str(), pattern.c_str(), &match);
  if ((r == 0) != fits) std::abort();
  if (r == 0 && match != int(globMatch(upper(ct), upper(cp)))) std::abort();
  int included = 7;
  r = STR_IncludeWild(text.c_str(), pattern.c_str(), &included);
  if (r == 0 && included != 0 && included != 1) std::abort();

  if (dstSize >= 1) {
    std::vector<char> dst(static_cast<size_t>(dstSize));
    r = STR_Compacte(text.c_str(), dst.data(), dstSize);
    if (std::memchr(dst.data(), '\0', dst.size()) == nullptr) std::abort();
    r = STR_CopyTrim(text.c_str(), dst.data(), dstSize);
    if (std::memchr(dst.data(), '\0', dst.size()) == nullptr) std::abort();
  }

  checkConv(STR_DecToAscii, STR_maTableDecToAscii, text, dstSize);
  checkConv(STR_DecToPc, STR_maTableDecToPc, text, dstSize);
  checkConv(STR_PcToDec, STR_maTablePcToDec, text, dstSize);
  checkConv(STR_PcToAscii, STR_maTablePcToAscii, text, dstSize);
  checkConv(STR_DosToIso, STR_maTablePcToDec, text, dstSize);
  checkConv(STR_IsoToDos, STR_maTableDecToPc, text, dstSize);
  return 0;
}
