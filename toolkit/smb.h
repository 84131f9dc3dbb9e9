// SMB: named lists of unique symbols with hashed lookup.
//
// A list keeps its elements either sorted by name (byte comparison, bytes
// taken as signed) or in order of definition; each element carries its rank
// in that order (1 for the first, kept exact through insertions and
// deletions) and two words free for the caller. Lookup goes through a hash
// table of 128, 16384 or 262144 buckets whose chains are sorted by name.
// Name comparisons are exact (case-sensitive); pattern selection uses
// STR_MatchWild. Only the listing functions print.
#pragma once

#include <cstdint>
#include <cstdio>

struct Hst;  // history writer (toolkit/hst.h)

inline constexpr int SMB_ORDER_SORTED = 1;     // ascending by name
inline constexpr int SMB_ORDER_INSERTION = 2;  // order of definition

inline constexpr unsigned SMB_ERR_ORDER = 289;  // order kind not 1 or 2

struct SmbUnit {
  int32_t rank;         // position in list order, 1 for the first
  int32_t user1;        // free for the caller, 0 at creation
  int32_t user2;        // free for the caller, 0 at creation
  char* name;           // stored in the same allocation as the element
  SmbUnit* nextBucket;  // next element of the same bucket (ascending names)
  SmbUnit* nextList;    // next element in list order
};

// Bucket number of a name; the function also fixes the number of buckets.
typedef unsigned (*SmbHashFunct)(const char* name);

struct SmbList {
  int32_t orderKind;  // SMB_ORDER_SORTED or SMB_ORDER_INSERTION
  char* name;         // stored in the same allocation as the list
  SmbUnit** buckets;  // one chain head per bucket
  SmbUnit* first;     // first element in list order
  SmbUnit* last;      // last element in list order
  SmbHashFunct hash;  // SMB_HashCode128, SMB_HashCode16K or SMB_HashCode256K
};

struct SmbStats {
  int32_t bytes;  // memory figure: 25 per element and for the list, plus every name's length
  int32_t elements;
  int32_t longestName;
  int32_t usedBuckets;  // non-empty buckets
  int32_t longestChain;
  float meanChain;  // elements / used buckets, 0 when none is used
};

// Running memory figure of all lists of the process: 24 bytes plus name
// length plus 1 per list and per element.
extern unsigned SMB_maTailleMemoire;

// Message texts.
extern const char* SMB_pMonMsgListeNom;  // "\nContenu de la liste - %s -\n"
// "%ld elements, %ld entrees hash coding (max = %ld, moy = %.2f).\n"
extern const char* SMB_pMonMsgListeStat;
// "Liste des elements correspondant au pattern \"%s\"\n"
extern const char* SMB_pMonMsgSymbPattern;

// A 128-bucket list. 18 when name or list is null; 289 for a bad kind and
// 17 when memory runs out (*list then null); else 0.
unsigned SMB_ListDefine(const char* name, int orderKind, SmbList** list);
// The same with 16384 buckets.
unsigned SMB_ListDefineLarge(const char* name, int orderKind, SmbList** list);
// The same with 262144 buckets.
unsigned SMB_ListDefineHuge(const char* name, int orderKind, SmbList** list);
// Common body of the three: sizeClass 0, 1 or 2 (128, 16384, 262144 buckets).
unsigned SMB_ListDefineStandard(const char* name, int orderKind, int sizeClass, SmbList** list);
// Frees every element and the list, sets *list to null. 18 when list or *list is null.
unsigned SMB_ListDelete(SmbList** list);

// Hands back the element of that name, creating it when the list has none.
// 18 when any pointer is null; 17 (*unit null); 289 for a list whose order
// kind is neither 1 nor 2; else 0.
unsigned SMB_UnitDefine(SmbList* list, const char* name, SmbUnit** unit);
// The element of that name, or null (also for null arguments).
SmbUnit* SMB_UnitFind(const SmbList* list, const char* name);
// Removes and frees the element, sets *unit to null; later ranks drop by 1.
// 18 when list, unit or *unit is null; an element not in this list is left alone (0).
unsigned SMB_UnitDelete(SmbList* list, SmbUnit** unit);

// First element, last element, name of the list; null for a null list.
// Walk a list by following nextList from the first element.
SmbUnit* SMB_ListGetFirstUnit(const SmbList* list);
SmbUnit* SMB_ListGetLastUnit(const SmbList* list);
const char* SMB_ListGetName(const SmbList* list);
// Number of elements; 0 for a null list.
int SMB_ListGetNbUnit(const SmbList* list);
// Memory figure of the list, or SMB_maTailleMemoire for a null list.
unsigned SMB_MemoryUsed(const SmbList* list);

// Heading, statistics and all names in columns of a listing `width` wide
// (clamped to 50..256). 18 when stream or list is null; else 0.
unsigned SMB_ListShow(FILE* stream, const SmbList* list, int width);
// Heading, statistics and the names that match pattern (all when null),
// quoted and comma-separated, wrapped at width (clamped to 50..256).
// Returns the number of names listed; 0 when a pointer is null.
int SMB_XlstShow(FILE* stream, const SmbList* list, const char* pattern, int width);
// The same into a history writer, whose line width is the listing width for
// the call and is restored afterwards.
int SMB_XlstShowHst(Hst* history, const SmbList* list, const char* pattern, int width);

// Called for each selected element; its result is ignored.
typedef int (*SmbUnitFunct)(SmbUnit* unit);
// Calls fn for each element, in list order, whose name matches pattern
// (every element when pattern is null); a matcher fault ends the walk.
// Returns the number of calls; 0 for a null list or function.
unsigned SMB_XlstFunct(const SmbList* list, const char* pattern, SmbUnitFunct fn);
