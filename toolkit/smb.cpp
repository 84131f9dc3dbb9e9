// SMB: named lists of unique symbols with hashed lookup.
#include "toolkit/smb.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "toolkit/hst.h"
#include "toolkit/internal/smb_internal.h"
#include "toolkit/str.h"

// Keeps each element on two chains at once: a hash bucket chain, sorted by name, which serves
// lookup, and a list chain, in sorted or insertion order, which serves walking, ranks and
// listings. Defining an element searches its bucket first and creates an element only when the
// name is missing, then links it into both chains; deletion undoes both links before freeing. The
// listings take their figures from a walk over the buckets and their names from the list chain.
// The memory total below is shared by all lists and moves with each allocation and release of a
// list or an element.
unsigned SMB_maTailleMemoire = 0;

const char* SMB_pMonMsgListeNom = "\nContenu de la liste - %s -\n";
// The pointer is not const, so another text can be put in its place; it must still take three long
// values and then a double, in this order, because SMB_WriteHeading casts its arguments to match.
const char* SMB_pMonMsgListeStat =
    "%ld elements, %ld entrees hash coding (max = %ld, moy = %.2f).\n";
const char* SMB_pMonMsgSymbPattern = "Liste des elements correspondant au pattern \"%s\"\n";

namespace {

constexpr unsigned SMB_OK = 0;
constexpr unsigned SMB_ERR_MEMORY = 17;
constexpr unsigned SMB_ERR_NULL = 18;
// Memory figure of a list or an element, beyond its name's length.
constexpr unsigned SMB_RECORD_FIGURE = 24 + 1;

// The same index, the size class, selects the hash function here and the bucket count in the next
// table, so both must stay in step: a function that can return a number at or above its count
// would index past the bucket array.
const SmbHashFunct SMB_HashOfClass[3] = {SMB_HashCode128, SMB_HashCode16K, SMB_HashCode256K};
const uint32_t SMB_BucketsOfClass[3] = {128, 16384, 262144};

// A list does not store its bucket count; it is recovered by comparing the hash pointer with the
// known functions. An unknown function gives 0, so a walk over the buckets then visits nothing.
uint32_t SMB_NbBuckets(const SmbList* list) {
  for (int k = 0; k < 3; ++k)
    if (list->hash == SMB_HashOfClass[k]) return SMB_BucketsOfClass[k];
  return 0;
}

// Name order of the lists and chains: bytes taken as signed, so a byte of
// 0x80 or more sorts before every ASCII character.
int SMB_CmpName(const char* a, const char* b) {
  // The end of a text compares as 0, so a byte taken as negative sorts even before it: 0xE9 is
  // -23, which puts "a\xE9" before "a". Bucket chains and sorted lists both rely on this order,
  // and the early stops in the searches depend on it.
  for (;; ++a, ++b) {
    const auto ca = static_cast<signed char>(*a);
    const auto cb = static_cast<signed char>(*b);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}

int SMB_ClampWidth(int width) { return width < 50 ? 50 : (width > 256 ? 256 : width); }

// Writes a formatted text to the stream when one is given, else to the
// history writer when one is given, else nowhere.
void SMB_Out(FILE* stream, Hst* history, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void SMB_Out(FILE* stream, Hst* history, const char* format, ...) {
  va_list args;
  va_start(args, format);
  if (stream != nullptr) {
    std::vfprintf(stream, format, args);
  } else if (history != nullptr) {
    va_list copy;
    // The measuring pass consumes its argument list, so it works on a copy and leaves args intact
    // for the pass that writes the text.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n >= 0) {
      std::string text(static_cast<size_t>(n) + 1, '\0');
      std::vsnprintf(text.data(), text.size(), format, args);
      text.resize(static_cast<size_t>(n));
      // The finished text goes through "%s" so that a percent sign inside a name is not taken as a
      // new conversion.
      HST_Append(history, "%s", text.c_str());
    }
  }
  va_end(args);
}

void SMB_WriteHeading(FILE* stream, Hst* history, const SmbList* list, const SmbStats& stats) {
  SMB_Out(stream, history, SMB_pMonMsgListeNom, list->name);
  SMB_Out(stream, history, SMB_pMonMsgListeStat, static_cast<long>(stats.elements),
          static_cast<long>(stats.usedBuckets), static_cast<long>(stats.longestChain),
          static_cast<double>(stats.meanChain));
}

// Takes back the amount that SMB_UnitDefine added. The length must be read before the free, since
// the name lies in the same block. No links are touched: the caller unlinks the element or
// discards the whole list.
void SMB_FreeUnit(SmbUnit* unit) {
  SMB_maTailleMemoire -= SMB_RECORD_FIGURE + static_cast<unsigned>(std::strlen(unit->name));
  std::free(unit);
}

}  // namespace

// The order of the bytes has no effect, so names made of the same letters share a bucket: "ab" and
// "ba" both give 97 ^ 98 = 3.
unsigned SMB_HashCode128(const char* name) {
  unsigned x = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p) x ^= *p;
  return x & 127u;
}

// Splitting by position makes order count: "ab" gives 98 * 128 + 97 = 12641, while "ba" gives 97 *
// 128 + 98 = 12514.
unsigned SMB_HashCode16K(const char* name) {
  unsigned x[2] = {0, 0};
  const unsigned char* p = reinterpret_cast<const unsigned char*>(name);
  for (size_t i = 0; p[i] != 0; ++i) x[i % 2] ^= p[i];
  return (x[1] & 127u) * 128u + (x[0] & 127u);
}

// For "abc" the fields are 35 << 12 = 143360, 98 << 6 = 6272 and 97. The first two share bit 12,
// so the OR gives 145633, where a sum would give 149729.
unsigned SMB_HashCode256K(const char* name) {
  unsigned x[3] = {0, 0, 0};
  const unsigned char* p = reinterpret_cast<const unsigned char*>(name);
  for (size_t i = 0; p[i] != 0; ++i) x[i % 3] ^= p[i];
  // The fields overlap on purpose; OR keeps the value below 262144.
  return ((x[2] & 63u) << 12) | ((x[1] & 127u) << 6) | (x[0] & 127u);
}

unsigned SMB_ListDefineStandard(const char* name, int orderKind, int sizeClass, SmbList** list) {
  if (name == nullptr || list == nullptr) return SMB_ERR_NULL;
  *list = nullptr;
  if (orderKind != SMB_ORDER_SORTED && orderKind != SMB_ORDER_INSERTION) return SMB_ERR_ORDER;
  // A wrong size class returns the same code as a wrong order kind; the check also guards the
  // indexing of both class tables.
  if (sizeClass < 0 || sizeClass > 2) return SMB_ERR_ORDER;
  const size_t length = std::strlen(name);
  auto* l = static_cast<SmbList*>(std::malloc(sizeof(SmbList) + length + 1));
  if (l == nullptr) return SMB_ERR_MEMORY;
  // The zeroed array makes each bucket start as an empty chain, which the search loops rely on.
  l->buckets = static_cast<SmbUnit**>(std::calloc(SMB_BucketsOfClass[sizeClass], sizeof(SmbUnit*)));
  if (l->buckets == nullptr) {
    std::free(l);
    return SMB_ERR_MEMORY;
  }
  l->orderKind = orderKind;
  l->name = reinterpret_cast<char*>(l + 1);
  std::memcpy(l->name, name, length + 1);
  l->first = nullptr;
  l->last = nullptr;
  l->hash = SMB_HashOfClass[sizeClass];
  SMB_maTailleMemoire += SMB_RECORD_FIGURE + static_cast<unsigned>(length);
  *list = l;
  return SMB_OK;
}

unsigned SMB_ListDefine(const char* name, int orderKind, SmbList** list) {
  return SMB_ListDefineStandard(name, orderKind, 0, list);
}

unsigned SMB_ListDefineLarge(const char* name, int orderKind, SmbList** list) {
  return SMB_ListDefineStandard(name, orderKind, 1, list);
}

unsigned SMB_ListDefineHuge(const char* name, int orderKind, SmbList** list) {
  return SMB_ListDefineStandard(name, orderKind, 2, list);
}

unsigned SMB_ListDelete(SmbList** list) {
  if (list == nullptr || *list == nullptr) return SMB_ERR_NULL;
  SmbList* l = *list;
  for (SmbUnit* u = l->first; u != nullptr;) {
    // The link is saved first because the element is gone after SMB_FreeUnit. Bucket chains need
    // no repair here, as the whole array is freed below.
    SmbUnit* next = u->nextList;
    SMB_FreeUnit(u);
    u = next;
  }
  SMB_maTailleMemoire -= SMB_RECORD_FIGURE + static_cast<unsigned>(std::strlen(l->name));
  std::free(l->buckets);
  std::free(l);
  *list = nullptr;
  return SMB_OK;
}

unsigned SMB_UnitDefine(SmbList* list, const char* name, SmbUnit** unit) {
  if (list == nullptr || name == nullptr || unit == nullptr) return SMB_ERR_NULL;
  // link addresses the pointer that leads to the current element, either the bucket head or a
  // nextBucket field. When the search stops without a match it is exactly the place to insert, so
  // head, middle and end need no separate cases.
  SmbUnit** link = &list->buckets[list->hash(name)];
  for (; *link != nullptr; link = &(*link)->nextBucket) {
    const int c = SMB_CmpName((*link)->name, name);
    if (c == 0) {
      *unit = *link;
      return SMB_OK;
    }
    if (c > 0) break;  // chains are sorted: the name is not in the list
  }
  // Tested only after the search, so a name already present is handed back whatever the order
  // kind.
  if (list->orderKind != SMB_ORDER_SORTED && list->orderKind != SMB_ORDER_INSERTION) {
    *unit = nullptr;
    return SMB_ERR_ORDER;
  }
  const size_t length = std::strlen(name);
  auto* u = static_cast<SmbUnit*>(std::malloc(sizeof(SmbUnit) + length + 1));
  if (u == nullptr) {
    *unit = nullptr;
    return SMB_ERR_MEMORY;
  }
  u->name = reinterpret_cast<char*>(u + 1);
  std::memcpy(u->name, name, length + 1);
  u->user1 = 0;
  u->user2 = 0;
  SMB_maTailleMemoire += SMB_RECORD_FIGURE + static_cast<unsigned>(length);
  u->nextBucket = *link;
  *link = u;

  // Place in list order after prev (null: first).
  SmbUnit* prev = nullptr;
  if (list->orderKind == SMB_ORDER_SORTED) {
    // Names are unique, so prev ends as the last element with a smaller name. This walk is linear
    // in the list, unlike the bucket search.
    for (SmbUnit* w = list->first; w != nullptr && SMB_CmpName(w->name, name) <= 0; w = w->nextList)
      prev = w;
  } else {
    prev = list->last;
  }
  u->nextList = prev != nullptr ? prev->nextList : list->first;
  if (prev != nullptr)
    prev->nextList = u;
  else
    list->first = u;
  if (u->nextList == nullptr) list->last = u;
  u->rank = prev != nullptr ? prev->rank + 1 : 1;
  // Inserting after the first of three elements gives the new one rank 2 and moves the old ranks 2
  // and 3 to 3 and 4. When appending, the loop does not run.
  for (SmbUnit* w = u->nextList; w != nullptr; w = w->nextList) ++w->rank;
  *unit = u;
  return SMB_OK;
}

SmbUnit* SMB_UnitFind(const SmbList* list, const char* name) {
  if (list == nullptr || name == nullptr) return nullptr;
  for (SmbUnit* u = list->buckets[list->hash(name)]; u != nullptr; u = u->nextBucket) {
    const int c = SMB_CmpName(u->name, name);
    if (c == 0) return u;
    if (c > 0) break;
  }
  return nullptr;
}

unsigned SMB_UnitDelete(SmbList* list, SmbUnit** unit) {
  if (list == nullptr || unit == nullptr || *unit == nullptr) return SMB_ERR_NULL;
  SmbUnit* u = *unit;
  SmbUnit* prev = nullptr;
  SmbUnit* w = list->first;
  // Only addresses are compared, so u is not read until it is found in this list. An element of
  // another list therefore changes nothing, and *unit keeps its value.
  while (w != nullptr && w != u) {
    prev = w;
    w = w->nextList;
  }
  if (w == nullptr) return SMB_OK;  // not an element of this list
  if (prev != nullptr)
    prev->nextList = u->nextList;
  else
    list->first = u->nextList;
  // Deleting the sole element leaves prev null, so first and last both become null.
  if (list->last == u) list->last = prev;
  for (SmbUnit* v = u->nextList; v != nullptr; v = v->nextList) --v->rank;
  // The bucket is found again from the name, so this must come before the element is freed.
  for (SmbUnit** link = &list->buckets[list->hash(u->name)]; *link != nullptr;
       link = &(*link)->nextBucket) {
    if (*link == u) {
      *link = u->nextBucket;
      break;
    }
  }
  SMB_FreeUnit(u);
  *unit = nullptr;
  return SMB_OK;
}

SmbUnit* SMB_ListGetFirstUnit(const SmbList* list) {
  return list != nullptr ? list->first : nullptr;
}
SmbUnit* SMB_ListGetLastUnit(const SmbList* list) { return list != nullptr ? list->last : nullptr; }
const char* SMB_ListGetName(const SmbList* list) { return list != nullptr ? list->name : nullptr; }

void SMB_ListStats(const SmbList* list, SmbStats* stats) {
  *stats = SmbStats{};
  if (list == nullptr) return;
  long nameBytes = 0;
  const uint32_t nb = SMB_NbBuckets(list);
  for (uint32_t b = 0; b < nb; ++b) {
    int32_t chain = 0;
    for (const SmbUnit* u = list->buckets[b]; u != nullptr; u = u->nextBucket) {
      const auto length = static_cast<int32_t>(std::strlen(u->name));
      if (length > stats->longestName) stats->longestName = length;
      nameBytes += length;
      ++chain;
    }
    if (chain == 0) continue;
    ++stats->usedBuckets;
    stats->elements += chain;
    if (chain > stats->longestChain) stats->longestChain = chain;
  }
  // Uses the same figure as the running total: a list "L" holding "ab" and "c" gives 25 * 2 + 3 +
  // 1 + 25 = 79.
  stats->bytes =
      static_cast<int32_t>(static_cast<long>(SMB_RECORD_FIGURE) * stats->elements + nameBytes +
                           static_cast<long>(std::strlen(list->name)) + SMB_RECORD_FIGURE);
  stats->meanChain = stats->usedBuckets > 0 ? static_cast<float>(stats->elements) /
                                                  static_cast<float>(stats->usedBuckets)
                                            : 0.0f;
}

int SMB_ListGetNbUnit(const SmbList* list) {
  if (list == nullptr) return 0;
  int count = 0;
  // Counts by walking the list at each call, so avoid it as a loop condition on long lists.
  for (const SmbUnit* u = list->first; u != nullptr; u = u->nextList) ++count;
  return count;
}

unsigned SMB_MemoryUsed(const SmbList* list) {
  if (list == nullptr) return SMB_maTailleMemoire;
  SmbStats stats;
  SMB_ListStats(list, &stats);
  return static_cast<unsigned>(stats.bytes);
}

unsigned SMB_ListShow(FILE* stream, const SmbList* list, int width) {
  if (stream == nullptr || list == nullptr) return SMB_ERR_NULL;
  width = SMB_ClampWidth(width);
  SmbStats stats;
  SMB_ListStats(list, &stats);
  SMB_WriteHeading(stream, nullptr, list, stats);
  // With width 80 and a longest name of 10 this gives 79 / 15 = 5 columns of 80 / 5 = 16
  // characters. At least 5 blanks follow each name; a longest name above width - 6 gives one name
  // per line.
  int columns = (width - 1) / (stats.longestName + 5);
  int columnWidth = 0;
  if (columns <= 0) {
    columns = 1;
    columnWidth = stats.longestName;
  } else {
    columnWidth = width / columns;
  }
  int onLine = 0;
  for (const SmbUnit* u = list->first; u != nullptr; u = u->nextList) {
    std::fprintf(stream, "%-*s", columnWidth, u->name);
    if (++onLine == columns) {
      std::fputc('\n', stream);
      onLine = 0;
    }
  }
  if (onLine > 0) std::fputc('\n', stream);
  return SMB_OK;
}

int SMB_XlstShowFicHst(FILE* stream, Hst* history, const SmbList* list, const char* pattern,
                       int width) {
  if (list == nullptr) return 0;
  width = SMB_ClampWidth(width);
  SmbStats stats;
  SMB_ListStats(list, &stats);
  // The stream has priority, as in SMB_Out, so the history's line width is changed only when the
  // text really goes there.
  const bool toHistory = stream == nullptr && history != nullptr;
  int savedWidth = 0;
  if (toHistory) {
    savedWidth = history->lineWidth;
    history->lineWidth = width;
  }
  SMB_WriteHeading(stream, history, list, stats);
  if (pattern != nullptr) SMB_Out(stream, history, SMB_pMonMsgSymbPattern, pattern);
  SMB_Out(stream, history, "  ");
  // Counts the two blanks just written; a value of 2 also means that no name is on the line yet,
  // so no separator is due.
  long column = 2;
  int count = 0;
  for (const SmbUnit* u = list->first; u != nullptr; u = u->nextList) {
    if (pattern != nullptr) {
      int match = 0;
      // A matcher fault ends the loop rather than the function, so the closing text is still
      // written and the line width restored.
      if (STR_MatchWild(u->name, pattern, &match) != 0) break;
      if (!match) continue;
    }
    const long length = static_cast<long>(std::strlen(u->name));
    // At width 50 and column 30, a name of 14 gives 30 + 14 + 6 = 50 and wraps; one of 13 stays
    // and ends at column 47, leaving room for the following comma or full stop.
    if (column + length + 6 >= width) {
      SMB_Out(stream, history, ",\n  ");
      column = 2;
    } else if (column != 2) {
      SMB_Out(stream, history, ", ");
      column += 2;
    }
    SMB_Out(stream, history, "\"%s\"", u->name);
    column += length + 2;
    ++count;
  }
  SMB_Out(stream, history, count == 0 ? "- Aucun element -\n" : ".\n");
  if (toHistory) history->lineWidth = savedWidth;
  return count;
}

int SMB_XlstShow(FILE* stream, const SmbList* list, const char* pattern, int width) {
  // The null check on stream matters because the shared body would otherwise write nothing yet
  // still return a count.
  if (stream == nullptr || list == nullptr) return 0;
  return SMB_XlstShowFicHst(stream, nullptr, list, pattern, width);
}

int SMB_XlstShowHst(Hst* history, const SmbList* list, const char* pattern, int width) {
  if (history == nullptr || list == nullptr) return 0;
  return SMB_XlstShowFicHst(nullptr, history, list, pattern, width);
}

unsigned SMB_XlstFunct(const SmbList* list, const char* pattern, SmbUnitFunct fn) {
  if (list == nullptr || fn == nullptr) return 0;
  unsigned calls = 0;
  for (SmbUnit* u = list->first; u != nullptr; u = u->nextList) {
    if (pattern != nullptr) {
      int match = 0;
      if (STR_MatchWild(u->name, pattern, &match) != 0) break;
      if (!match) continue;
    }
    // The walk reads u->nextList after the call, so fn must not free u, for instance through
    // SMB_UnitDelete.
    fn(u);
    ++calls;
  }
  return calls;
}
