/*
 * Turns text lines of "name = value ;" fields into records and writes such fields back. BdlNext
 * drives the reading side: read_line fills the line buffer, Parser splits it into the field table,
 * and the result is returned as a record, kept as sticky values, handled as an inline block or
 * offered to the comment callback. A specification given at creation fixes the field table and its
 * flags; without one the table is rebuilt from each line. Names and values are copied out of the
 * line buffer, so the buffer can be edited while it is parsed. The writing functions need no
 * reader and share only the quoting rules with it.
 */
#include "speechdata/bdl.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "speechdata/internal/bdl_msg.h"

namespace {

// First size of the field and meta tables in free mode, and the number of entries added when one
// is full.
constexpr int32_t kFreeTableStep = 10;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The line end: LF, CR LF, a CR last in the text, or the end of the text. A
// CR inside the line is an ordinary character of a value.
bool at_line_end(const char* p) {
  return p[0] == 0 || p[0] == '\n' || (p[0] == '\r' && (p[1] == '\n' || p[1] == 0));
}

using bdl_internal::set_msg;

// The mode also decides who owns the field names: with a specification they are separate
// allocations, in free mode they point into scratch or a meta store.
bool is_spec_mode(const Bdl* b) { return b->spec != nullptr; }

// Reads one line of at most maxLen - 1 bytes through its line feed.
// 0: end of the stream; 1: a line; -1: too long (rest dropped).
int read_line(Bdl* b) {
  // The count n includes the line feed, and the longest accepted line has maxLen - 2 bytes. With
  // maxLen 10, seven characters and a line feed pass (n = 8), while eight characters and a line
  // feed (n = 9) are too long.
  size_t n = 0;
  size_t cap = static_cast<size_t>(b->maxLen) - 1;
  int c = EOF;
  while (n < cap) {
    c = getc(b->stream);
    if (c == EOF) break;
    b->line[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  b->line[n] = 0;
  if (n == 0) return 0;
  b->lineNum++;
  if (n > static_cast<size_t>(b->maxLen) - 2) {
    // The rest is dropped only when the line feed has not been read yet; otherwise the whole
    // following line would be lost. After the error, reading can resume at the next line.
    if (b->line[n - 1] != '\n') {
      while ((c = getc(b->stream)) != EOF && c != '\n') {
      }
    }
    return -1;
  }
  return 1;
}

// Reads n bytes, or drops them when out is null; the bytes obtained.
size_t read_block(FILE* fp, unsigned char* out, size_t n) {
  // Dropped bytes pass through this buffer in pieces: 10000 bytes go as 4096, 4096 and 1808. A
  // zero result from fread ends the loop early, so the caller detects a short block by comparing
  // the count.
  unsigned char sink[4096];
  size_t got = 0;
  while (got < n) {
    size_t k =
        out ? fread(out + got, 1, n - got, fp) : fread(sink, 1, std::min(n - got, sizeof sink), fp);
    if (k == 0) break;
    got += k;
  }
  return got;
}

bool grow_fields(Bdl* b) {
  int32_t cap = b->maxFields + kFreeTableStep;
  auto* f = static_cast<BdlField*>(realloc(b->fields, sizeof(BdlField) * static_cast<size_t>(cap)));
  if (!f) return false;
  // The new address is stored at once because realloc has released the old one. If the flags then
  // fail to grow, maxFields keeps its old value, which both tables still cover.
  b->fields = f;
  auto* fl = static_cast<int32_t*>(realloc(b->flags, sizeof(int32_t) * static_cast<size_t>(cap)));
  if (!fl) return false;
  b->flags = fl;
  for (int32_t i = b->maxFields; i < cap; ++i) {
    b->fields[i] = BdlField{nullptr, nullptr, 0};
    b->flags[i] = 0;
  }
  b->maxFields = cap;
  return true;
}

// Grows in whole steps until need fits: from 10 entries, a need of 25 gives 30. Entries added are
// nulled, and on failure the old table stays in place.
bool grow_metas(Bdl* b, int32_t need) {
  if (need <= b->maxMeta) return true;
  int32_t cap = b->maxMeta;
  while (cap < need) cap += kFreeTableStep;
  auto* m = static_cast<BdlMeta*>(realloc(b->metas, sizeof(BdlMeta) * static_cast<size_t>(cap)));
  if (!m) return false;
  for (int32_t i = b->maxMeta; i < cap; ++i) m[i] = BdlMeta{nullptr, nullptr};
  b->metas = m;
  b->maxMeta = cap;
  return true;
}

// The state of one line being parsed.
struct LineParse {
  // Set by "!EXP:": the fields of the line become sticky values and do not form a record.
  bool meta = false;
  bool inl = false;
  long inlCount = 0;
  // Fields parsed on the line, including names that the specification does not know. Zero makes it
  // a comment, blank or inline line.
  int counted = 0;
  // Fields removed from the line buffer; when it equals counted, the comment callback has no field
  // left to show.
  int cut = 0;
};

// Splits the line buffer of one line into fields. A new parser starts at the beginning of scratch,
// so it overwrites the names and values of the line before.
class Parser {
 public:
  Parser(Bdl* b, char* msg) : b_(b), msg_(msg), sp_(0) {}

  // Parses the line into the field table; false on a line error.
  bool parse(LineParse& lp) {
    char* line = b_->line;
    size_t i = 0;
    // False only just after "!EXP:", where a second "!" is read as the start of a field name.
    // After any field it is true again, so in "a=1 ; ! note" the rest is a comment.
    bool markAllowed = true;
    for (;;) {
      size_t start = i;
      while (is_blank(line[i])) ++i;
      char c = line[i];
      if (c == 0 || c == '\r' || c == '\n') {
        line[i] = 0;
        return true;
      }
      if (c == '!' && markAllowed) {
        if (strncmp(line + i + 1, "EXP:", 4) == 0) {
          lp.meta = true;
          i += 5;
          while (is_blank(line[i])) ++i;
          markAllowed = false;
          continue;
        }
        if (strncmp(line + i + 1, "INL:", 4) == 0) {
          lp.inl = true;
          lp.inlCount = inline_count(line + i + 5);
        }
        line[i + strcspn(line + i, "\r\n")] = 0;
        return true;
      }
      markAllowed = true;
      if (c == ';') {
        set_msg(msg_, "Line %d: invalid empty field / unexpected ';'", b_->lineNum);
        return false;
      }
      bool closed = false;
      int idx = -1;
      if (!field(i, lp, closed, idx)) return false;
      if (!closed) return true;
      // Only a closed field can be cut. The text after its ";" moves down over it, blanks before
      // the name included: cutting b from "a=1 ; b=2 ; c=3" leaves "a=1 ; c=3". Parsing resumes at
      // start, and the stored value survives because it lies in scratch.
      if (idx >= 0 && is_spec_mode(b_) && (b_->flags[idx] & BDL_FIELD_CUT)) {
        memmove(line + start, line + i, strlen(line + i) + 1);
        i = start;
        lp.cut++;
      }
    }
  }

 private:
  // Text without a number gives 0, the same count that marks the end of the inline data. Counts
  // outside the 32-bit range are replaced by -1 or LONG_MAX, so inline_block sees them as negative
  // or as far too large.
  static long inline_count(const char* p) {
    while (isspace(static_cast<unsigned char>(*p))) ++p;
    // strtol sets errno on overflow but does not clear it, so an old ERANGE would make a good
    // count look out of range.
    errno = 0;
    char* end = nullptr;
    long v = strtol(p, &end, 10);
    if (end == p) return 0;
    if (errno == ERANGE || v > INT32_MAX || v < INT32_MIN) return v < 0 ? -1 : LONG_MAX;
    return v;
  }

  char* put_start() { return b_->scratch + sp_; }
  void put(char c) {
    // Keeps one byte free for the ending NUL, so sp_ never passes maxLen - 1 and end_text can
    // write without a test of its own.
    if (sp_ + 1 < static_cast<size_t>(b_->maxLen)) b_->scratch[sp_++] = c;
  }
  void end_text() {
    b_->scratch[sp_] = 0;
    if (sp_ + 1 < static_cast<size_t>(b_->maxLen)) ++sp_;
  }

  // One field from its name at line[i]; i ends after its ";" when closed.
  bool field(size_t& i, LineParse& lp, bool& closed, int& idx) {
    char* line = b_->line;
    // Scratch needs no more room than the line: the "=" pays for the NUL of the name, and the ";"
    // or the line end pays for that of the value. "ab=c;" takes five bytes in both.
    char* name = put_start();
    while (line[i] && !is_blank(line[i]) && line[i] != '=' && line[i] != '\r' && line[i] != '\n')
      put(line[i++]);
    end_text();
    while (is_blank(line[i])) ++i;
    if (line[i] != '=') {
      set_msg(msg_, "Line %d: '=' expected after '%.200s'", b_->lineNum, name);
      return false;
    }
    ++i;
    while (is_blank(line[i])) ++i;
    char* value = put_start();
    bool quoted = line[i] == '"';
    if (quoted) {
      ++i;
      for (;;) {
        char c = line[i];
        if (c == 0) {
          set_msg(msg_, "Line %d: unterminated quote in field '%.200s'", b_->lineNum, name);
          return false;
        }
        // Backslash is special only before a double quote; elsewhere it is kept as an ordinary
        // character. This undoes what BdlValueEscapeDoubleQuotes does to inner quotes.
        if (c == '\\' && line[i + 1] == '"') {
          put('"');
          i += 2;
        } else if (c == '"') {
          ++i;
          break;
        } else {
          put(c);
          ++i;
        }
      }
    } else {
      // A value without quotes stops before a line end as well: a last
      // field without ";" keeps its value free of CR and LF.
      while (!at_line_end(line + i) && !is_blank(line[i]) && line[i] != ';') put(line[i++]);
    }
    end_text();
    while (is_blank(line[i])) ++i;
    char c = line[i];
    if (c == ';') {
      closed = true;
    } else if (c == 0 || (!quoted && at_line_end(line + i))) {
      line[i] = 0;
      closed = false;
    } else {
      set_msg(msg_, "Line %d: %s after value '%.200s' of field '%.200s'", b_->lineNum,
              "unexpected characters", value, name);
      return false;
    }
    lp.counted++;
    if (!store(name, value, idx)) return false;
    if (closed) ++i;
    return true;
  }

  // With a specification, an unknown name is dropped without an error and a repeated one is
  // refused. In free mode each field is appended in line order, repeats included, and idx stays -1
  // because there are no cut flags to look up.
  bool store(char* name, char* value, int& idx) {
    if (is_spec_mode(b_)) {
      idx = BdlFieldIndex(b_, name);
      if (idx < 0) return true;
      // An empty value is a non-null empty string, so "a= ; a=1 ;" is also a duplicate. The test
      // relies on BdlNext having nulled all values before the line.
      if (b_->fields[idx].value) {
        set_msg(msg_, "Line %d: duplicate field '%.200s'", b_->lineNum, name);
        return false;
      }
      b_->fields[idx].value = value;
      return true;
    }
    if (b_->nbFields >= b_->maxFields && !grow_fields(b_)) {
      set_msg(msg_, "Line %d: out of memory", b_->lineNum);
      return false;
    }
    b_->fields[b_->nbFields++] = BdlField{name, value, 0};
    idx = -1;
    return true;
  }

  Bdl* b_;
  char* msg_;
  size_t sp_;
};

size_t text_bytes(const char* s) { return s ? strlen(s) + 1 : 0; }

// Copies the stored sticky values into the meta store not used last, then
// the stores change roles. pairs: (name or null, value or null).
bool commit_metas(Bdl* b, const std::vector<std::pair<const char*, const char*>>& pairs,
                  bool withNames, char* msg) {
  size_t need = 0;
  // Sizes are checked and the table grown before anything is copied, so a failure leaves the
  // former sticky values in force.
  for (const auto& [n, v] : pairs) need += (withNames ? text_bytes(n) : 0) + text_bytes(v);
  size_t cap = 2 * static_cast<size_t>(b->maxLen);
  if (need > cap) {
    set_msg(msg, "Line %d: meta values too long (%d)", b->lineNum, 2 * b->maxLen);
    return false;
  }
  if (!grow_metas(b, static_cast<int32_t>(pairs.size()))) {
    set_msg(msg, "Line %d: out of memory", b->lineNum);
    return false;
  }
  // The pairs may point into the current store, so the copy goes to the other one; writing in
  // place could overwrite a value before it is copied. The switch of metaCur comes last.
  int32_t next = 1 - b->metaCur;
  char* p = b->metaStore[next];
  auto copy = [&](const char* s) -> char* {
    if (!s) return nullptr;
    size_t n = strlen(s) + 1;
    memcpy(p, s, n);
    char* at = p;
    p += n;
    return at;
  };
  for (size_t k = 0; k < pairs.size(); ++k) {
    char* nm = withNames ? copy(pairs[k].first) : b->metas[k].name;
    char* val = copy(pairs[k].second);
    b->metas[k].name = nm;
    b->metas[k].value = val;
  }
  b->metaCur = next;
  return true;
}

// Builds the full new set of sticky values: those on the line replace the stored ones, the others
// are carried over. With lang=fr and spk=1 stored, "!EXP: spk=2 ;" gives lang=fr and spk=2. Fields
// without the sticky flag are ignored here.
bool meta_line_spec(Bdl* b, char* msg) {
  std::vector<std::pair<const char*, const char*>> pairs;
  pairs.reserve(static_cast<size_t>(b->nbFields));
  for (int32_t k = 0; k < b->nbFields; ++k) {
    const char* v = b->metas[k].value;
    if ((b->flags[k] & BDL_FIELD_STICKY) && b->fields[k].value) v = b->fields[k].value;
    pairs.emplace_back(nullptr, v);
  }
  return commit_metas(b, pairs, false, msg);
}

// Every field of a free-mode meta line is sticky. A known name gets the new value and a new name
// is added, so names stay unique and the last of two equal names on a line wins. Names are
// compared with case, unlike the lookup in BdlFieldIndex.
bool meta_line_free(Bdl* b, char* msg) {
  std::vector<std::pair<const char*, const char*>> pairs;
  for (int32_t k = 0; k < b->nbMeta; ++k) pairs.emplace_back(b->metas[k].name, b->metas[k].value);
  for (int32_t f = 0; f < b->nbFields; ++f) {
    const BdlField& fd = b->fields[f];
    auto it = std::find_if(pairs.begin(), pairs.end(),
                           [&](const auto& p) { return strcmp(p.first, fd.name) == 0; });
    if (it != pairs.end())
      it->second = fd.value;
    else
      pairs.emplace_back(fd.name, fd.value);
  }
  if (!commit_metas(b, pairs, true, msg)) return false;
  // Raised only after the commit, because the entries past the old count are not filled before
  // that.
  b->nbMeta = static_cast<int32_t>(pairs.size());
  return true;
}

bool record_line_spec(Bdl* b, char* msg) {
  for (int32_t k = 0; k < b->nbFields; ++k) {
    BdlField& f = b->fields[k];
    f.fromMeta = 0;
    // Only an absent field takes the sticky value. "a= ;" has an empty, non-null value and
    // therefore overrides it for this record.
    if (!f.value && (b->flags[k] & BDL_FIELD_STICKY)) {
      f.value = b->metas[k].value;
      f.fromMeta = 1;
    }
  }
  // Runs after the sticky values are filled in, so a required field can be satisfied by an earlier
  // meta line.
  for (int32_t k = 0; k < b->nbFields; ++k) {
    if ((b->flags[k] & BDL_FIELD_REQUIRED) && !b->fields[k].value) {
      set_msg(msg, "Line %d: missing required field '%.200s' (should be: %.500s)", b->lineNum,
              b->fields[k].name, b->spec);
      return false;
    }
  }
  return true;
}

bool record_line_free(Bdl* b, char* msg) {
  // Inherited fields are appended after the line's own ones, so the search stops at the original
  // count. Inherited names need no check against each other since meta_line_free keeps them
  // unique.
  int32_t own = b->nbFields;
  for (int32_t m = 0; m < b->nbMeta; ++m) {
    bool present = false;
    for (int32_t f = 0; f < own && !present; ++f)
      present = strcmp(b->fields[f].name, b->metas[m].name) == 0;
    if (present) continue;
    if (b->nbFields >= b->maxFields) {
      int32_t old = b->maxFields;
      if (!grow_fields(b)) {
        set_msg(msg, "Line %d: out of memory", b->lineNum);
        return false;
      }
      fprintf(stderr, " (realloc maxfnum: %d -> %d\n", old, b->maxFields);
    }
    b->fields[b->nbFields++] = BdlField{b->metas[m].name, b->metas[m].value, 1};
  }
  return true;
}

// Handles the block of an inline line; 2 when it ended the inline data,
// 0 to read on, -1 on error.
int inline_block(Bdl* b, long n, char* msg) {
  if (n < 0) {
    set_msg(msg, "Line %d: invalid inline count (%ld)", b->lineNum, n);
    return -1;
  }
  // With a callback, a count of 0 ends the inline data: BdlNext returns 2 to its caller. Without a
  // callback, the same line reads nothing and reading goes on.
  if (b->inlineCB && n == 0) {
    b->inlineCB(b, b->inlineBuf, 0);
    return 2;
  }
  size_t want = static_cast<size_t>(n);
  unsigned char* dst = nullptr;
  if (b->inlineCB && n > 0) {
    // The buffer is kept from block to block and replaced only when too small. Its old bytes are
    // not needed, so free and malloc avoid the copy that realloc could make.
    if (b->inlineCap < want) {
      free(b->inlineBuf);
      b->inlineBuf = static_cast<unsigned char*>(want <= UINT32_MAX ? malloc(want) : nullptr);
      b->inlineCap = b->inlineBuf ? static_cast<uint32_t>(want) : 0;
    }
    dst = b->inlineBuf;
  }
  // A skipped block is read and dropped: this works on pipes too.
  size_t got = read_block(b->stream, dst, want);
  // A block cut short by the end of the stream still reaches the callback with the bytes obtained,
  // before the error is reported.
  if (dst && got > 0) b->inlineCB(b, dst, static_cast<int32_t>(got));
  if (got < want) {
    set_msg(msg, "Line %d: inline block truncated (%zu of %zu bytes)", b->lineNum, got, want);
    return -1;
  }
  return 0;
}

// The status is written only on failure, so a caller that tests it must set it before calling
// BdlNext.
int32_t fail_line(int32_t* status, int32_t rc = -1) {
  if (status) *status = -1;
  return rc;
}

}  // namespace

// Folds only a to z through a table built on first use, so the locale has no influence. The result
// is the difference at the first mismatch: "ab" against "AbC" gives 0 - 67 = -67, "ab" against
// "AB" gives 0.
int mystricmp(const char* a, const char* b) {
  static const std::array<unsigned char, 256> upper = [] {
    std::array<unsigned char, 256> t{};
    for (int i = 0; i < 256; ++i) t[static_cast<size_t>(i)] = static_cast<unsigned char>(i);
    for (int c = 'a'; c <= 'z'; ++c)
      t[static_cast<size_t>(c)] = static_cast<unsigned char>(c - 'a' + 'A');
    return t;
  }();
  const auto* p = reinterpret_cast<const unsigned char*>(a);
  const auto* q = reinterpret_cast<const unsigned char*>(b);
  for (;; ++p, ++q) {
    int d = upper[*p] - upper[*q];
    if (d != 0 || *p == 0) return d;
  }
}

Bdl* BdlNewFromStream(FILE* stream, const char* spec, int32_t maxLen) {
  // A smaller maxLen would make the unsigned limits maxLen - 1 and maxLen - 2 in read_line wrap
  // around.
  if (!stream || maxLen < 2) return nullptr;
  // Zeroed memory lets BdlFree release a partly built reader on each failure path below.
  auto* b = static_cast<Bdl*>(calloc(1, sizeof(Bdl)));
  if (!b) return nullptr;
  b->stream = stream;
  b->maxLen = maxLen;
  // Stays at -1 until the tables exist, so BdlFree finds no field names to release if one of the
  // allocations fails.
  b->nbFields = -1;
  size_t len = static_cast<size_t>(maxLen);
  b->line = static_cast<char*>(calloc(len, 1));
  b->scratch = static_cast<char*>(calloc(len, 1));
  b->metaStore[0] = static_cast<char*>(calloc(2 * len, 1));
  b->metaStore[1] = static_cast<char*>(calloc(2 * len, 1));
  if (!b->line || !b->scratch || !b->metaStore[0] || !b->metaStore[1]) {
    BdlFree(b);
    return nullptr;
  }
  if (!spec) {
    b->maxFields = kFreeTableStep;
    b->maxMeta = kFreeTableStep;
    b->nbFields = 0;
    b->fields = static_cast<BdlField*>(calloc(kFreeTableStep, sizeof(BdlField)));
    b->flags = static_cast<int32_t*>(calloc(kFreeTableStep, sizeof(int32_t)));
    b->metas = static_cast<BdlMeta*>(calloc(kFreeTableStep, sizeof(BdlMeta)));
    if (!b->fields || !b->flags || !b->metas) {
      BdlFree(b);
      return nullptr;
    }
    return b;
  }
  std::vector<std::string_view> words;
  std::string_view s(spec);
  for (size_t i = 0; i < s.size();) {
    while (i < s.size() && isspace(static_cast<unsigned char>(s[i]))) ++i;
    size_t j = i;
    while (j < s.size() && !isspace(static_cast<unsigned char>(s[j]))) ++j;
    if (j > i) words.push_back(s.substr(i, j - i));
    i = j;
  }
  if (words.empty()) {
    BdlFree(b);
    return nullptr;
  }
  b->spec = strdup(spec);
  size_t nw = words.size();
  b->fields = static_cast<BdlField*>(calloc(nw, sizeof(BdlField)));
  b->flags = static_cast<int32_t*>(calloc(nw, sizeof(int32_t)));
  b->metas = static_cast<BdlMeta*>(calloc(nw, sizeof(BdlMeta)));
  if (!b->spec || !b->fields || !b->flags || !b->metas) {
    BdlFree(b);
    return nullptr;
  }
  b->maxFields = static_cast<int32_t>(nw);
  b->maxMeta = static_cast<int32_t>(nw);
  b->nbFields = 0;
  for (std::string_view w : words) {
    // A word is read from the outside in: "-" for cut, brackets for optional, a trailing "+" for
    // sticky. "-[lang+]" starts at 1, becomes 5 with cut, 4 without required and 6 with sticky,
    // under the name lang. In "[lang]+" the last character is not "]", so creation fails.
    int32_t fl = BDL_FIELD_REQUIRED;
    if (w.front() == '-') {
      fl |= BDL_FIELD_CUT;
      w.remove_prefix(1);
    }
    if (!w.empty() && w.front() == '[') {
      if (w.size() < 2 || w.back() != ']') {
        BdlFree(b);
        return nullptr;
      }
      fl &= ~BDL_FIELD_REQUIRED;
      w = w.substr(1, w.size() - 2);
    }
    if (!w.empty() && w.back() == '+') {
      fl |= BDL_FIELD_STICKY;
      w.remove_suffix(1);
    }
    std::string name(w);
    int32_t idx = BdlFieldIndex(b, name.c_str());
    // A repeated name, whatever its case, keeps its first spelling and place but takes the later
    // flags: "a [A]" gives one optional field a.
    if (idx >= 0) {
      b->flags[idx] = fl;
      continue;
    }
    char* copy = strdup(name.c_str());
    if (!copy) {
      BdlFree(b);
      return nullptr;
    }
    idx = b->nbFields++;
    // The field and meta entries share one copy of the name; BdlFree releases it through the field
    // table only.
    b->fields[idx] = BdlField{copy, nullptr, 0};
    b->metas[idx] = BdlMeta{copy, nullptr};
    b->flags[idx] = fl;
  }
  return b;
}

Bdl* BdlNewFromPath(const char* path, const char* spec, int32_t maxLen) {
  if (!path) return nullptr;
  // Binary mode keeps the raw bytes of inline blocks and their counts unchanged on platforms that
  // translate line ends.
  FILE* fp = fopen(path, "rb");
  if (!fp) return nullptr;
  Bdl* b = BdlNewFromStream(fp, spec, maxLen);
  if (!b) {
    fclose(fp);
    return nullptr;
  }
  // Set only on success: a failed creation leaves the stream open, and it is closed just above.
  b->ownStream = 1;
  return b;
}

// Handles meta, comment and inline lines on the way and returns at the first record, end or error.
// Callbacks run inside this call and see the line just read.
int32_t BdlNext(Bdl* b, int32_t* status, char* msg) {
  if (!b) return 0;
  for (;;) {
    if (is_spec_mode(b)) {
      for (int32_t k = 0; k < b->nbFields; ++k) {
        b->fields[k].value = nullptr;
        b->fields[k].fromMeta = 0;
      }
    } else {
      b->nbFields = 0;
    }
    int r = read_line(b);
    if (r == 0) return 0;
    if (r < 0) {
      set_msg(msg, "Line %d: line too long (%d)", b->lineNum, b->maxLen);
      return fail_line(status);
    }
    LineParse lp;
    Parser parser(b, msg);
    if (!parser.parse(lp)) {
      // Hides the fields read before the error, so a caller in free mode does not see half a line.
      if (!is_spec_mode(b)) b->nbFields = 0;
      return fail_line(status);
    }
    if (lp.counted == 0) {
      if (lp.inl) {
        int rc = inline_block(b, lp.inlCount, msg);
        if (rc < 0) return fail_line(status);
        if (rc == 2) return 2;
      } else if (b->commentCB) {
        b->commentCB(b);
      }
      continue;
    }
    if (lp.meta) {
      bool ok = is_spec_mode(b) ? meta_line_spec(b, msg) : meta_line_free(b, msg);
      if (!ok) return fail_line(status);
      if (b->commentCB && !b->removeMeta && lp.counted > lp.cut) b->commentCB(b);
      continue;
    }
    bool ok = is_spec_mode(b) ? record_line_spec(b, msg) : record_line_free(b, msg);
    if (!ok) return fail_line(status);
    return 1;
  }
}

int32_t BdlFieldIndex(Bdl* b, const char* name) {
  if (!b || !name) return -1;
  for (int32_t k = 0; k < b->nbFields; ++k)
    if (b->fields[k].name && mystricmp(b->fields[k].name, name) == 0) return k;
  return -1;
}

char* BdlFieldValue(Bdl* b, int32_t index) {
  if (!b || index < 0 || index >= b->nbFields) return nullptr;
  return b->fields[index].value;
}

char* BdlFieldName(Bdl* b, int32_t index) {
  if (!b || index < 0 || index >= b->nbFields) return nullptr;
  return b->fields[index].name;
}

int32_t BdlIsMetaValue(Bdl* b, int32_t index) {
  if (!b || index < 0 || index >= b->nbFields) return 0;
  return b->fields[index].fromMeta;
}

int32_t BdlGetFieldsNum(Bdl* b) { return b->nbFields; }

int32_t BdlGetLineNum(Bdl* b) { return b ? b->lineNum : -1; }

char* BdlGetInputLine(Bdl* b) {
  // Shortens the line buffer itself, so the returned text stays valid only until the next line is
  // read.
  b->line[strcspn(b->line, "\r\n")] = 0;
  return b->line;
}

void BdlSetPtUser(Bdl* b, void* pt) {
  if (b) b->ptUser = pt;
}
void* BdlGetPtUser(Bdl* b) { return b->ptUser; }
void BdlSetInlinePtUser(Bdl* b, void* pt) {
  if (b) b->inlinePtUser = pt;
}
void* BdlGetInlinePtUser(Bdl* b) { return b->inlinePtUser; }
void BdlSetRemoveMeta(Bdl* b, int32_t flag) {
  if (b) b->removeMeta = flag;
}
void BdlSetCommentCB(Bdl* b, BdlCommentCB cb) {
  if (b) b->commentCB = cb;
}
void BdlSetInlineCB(Bdl* b, BdlInlineCB cb) {
  if (b) b->inlineCB = cb;
}

void BdlFree(Bdl* b) {
  if (!b) return;
  // With a specification the names were allocated one by one. In free mode they lie inside scratch
  // or a meta store, which are released as a whole below.
  if (b->spec && b->fields)
    for (int32_t k = 0; k < b->nbFields; ++k) free(b->fields[k].name);
  free(b->spec);
  free(b->fields);
  free(b->flags);
  free(b->metas);
  free(b->line);
  free(b->scratch);
  free(b->metaStore[0]);
  free(b->metaStore[1]);
  free(b->inlineBuf);
  if (b->ownStream && b->stream) fclose(b->stream);
  free(b);
}

// Writer side.

int BdlValueNeedsQuotes(const char* text) { return text && strpbrk(text, ";\" \t\n\r") ? 1 : 0; }

// Room for one more character than the quoted text and its NUL is required. The text a"b becomes
// six characters: size 8 returns 0, while size 7 returns 6 and leaves out without a NUL.
int BdlValueEscapeDoubleQuotes(const char* text, char* out, int size) {
  if (size < 2) {
    if (size == 1) out[0] = 0;
    return 1;
  }
  int limit = size - 1;
  int w = 0;
  auto put = [&](char c) {
    if (w >= limit) return false;
    out[w++] = c;
    return true;
  };
  if (!put('"')) return w;
  for (const char* p = text ? text : ""; *p; ++p) {
    if (*p == '"' && !put('\\')) return w;
    if (!put(*p)) return w;
  }
  if (!put('"') || w >= limit) return w;
  out[w] = 0;
  return 0;
}

// Both lines start with "!" and neither with a mark the parser knows, so a reader takes them for
// comments. The time is local time.
void BdlOut_PrintCmd(FILE* out, const char* version, int argc, const char* const* argv) {
  if (!out) return;
  fprintf(out, "! %s Version %s\n", argc > 0 && argv[0] ? argv[0] : "", version ? version : "");
  char stamp[32];
  time_t now = time(nullptr);
  struct tm tmv {};
  localtime_r(&now, &tmv);
  strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &tmv);
  fprintf(out, "!CMD: @%s", stamp);
  for (int i = 0; i < argc; ++i)
    fprintf(out, "  %s%c", argv[i] ? argv[i] : "", i + 1 < argc ? ' ' : '\n');
}

BdlOutField* BdlOut_FieldAlloc(const char* name) {
  // The zeroed record makes lastValue empty, so a first value that is empty or null counts as
  // unchanged and is not written.
  auto* f = static_cast<BdlOutField*>(calloc(1, sizeof(BdlOutField)));
  if (!f) return nullptr;
  f->name = strdup(name ? name : "");
  if (!f->name) {
    free(f);
    return nullptr;
  }
  return f;
}

int BdlOut_FieldFree(BdlOutField* f) {
  if (f) {
    free(f->name);
    free(f);
  }
  return 0;
}

// The caller provides enough room in out: for each changed field the name, the value with its
// quotes and escapes, four more characters, and one final NUL. When nothing changed, out is not
// touched and 0 is returned. The list must end with a null pointer in the place of a record.
int BdlOut_GetChange(char* out, ...) {
  va_list ap;
  va_start(ap, out);
  int total = 0;
  for (;;) {
    BdlOutField* f = va_arg(ap, BdlOutField*);
    if (!f) break;
    const char* v = va_arg(ap, const char*);
    if (!v) v = "";
    if (strcmp(v, f->lastValue) == 0) continue;
    // A value too long to be remembered is written on every call.
    snprintf(f->lastValue, sizeof f->lastValue, "%s", v);
    std::string quoted;
    const char* text = v;
    if (BdlValueNeedsQuotes(v)) {
      // The worst case is a value made only of double quotes: 2n characters, two enclosing quotes,
      // the NUL and the spare place that the quoting function asks for, hence 2n + 4.
      size_t cap = 2 * strlen(v) + 4;
      quoted.assign(cap, '\0');
      BdlValueEscapeDoubleQuotes(v, quoted.data(),
                                 static_cast<int>(std::min<size_t>(cap, INT_MAX)));
      text = quoted.c_str();
    }
    total += sprintf(out + total, " %s=%s ;", f->name, text);
  }
  va_end(ap);
  return total;
}
