/*
 * Keeps word histories as a tree in growable arrays linked by index, so a pointer into them must
 * not be held across VitPileChkAlloc, which may move them. After emptying, each push is a
 * VitPileChkAlloc that answered 1 followed by VitPileInsertElem. With extension records, every
 * element sits on either the used or the free list, both threaded through `next`: insertion moves
 * it to the used list, a purge moves it back. VitPileFindCommonElem purges first, so that the
 * branches left are live ones, then walks down from the last decided element. Reading a history
 * follows the parent links up to the root.
 */
#include "dec/vit_pile.h"

#include <cstdlib>
#include <cstring>

#include "dec/vit_hlst.h"

namespace {

constexpr uint32_t kNone = kVitPileNone;

// Grows one array to n elements; leaves it unchanged and answers false on failure.
template <class T>
bool Grow(T*& arr, uint32_t n) {
  // The old block stays valid when realloc fails, so arr is replaced only after the check.
  // Elements past the old size are uninitialised.
  void* p = std::realloc(static_cast<void*>(arr), static_cast<size_t>(n) * sizeof(T));
  if (p == nullptr) return false;
  arr = static_cast<T*>(p);
  return true;
}

}  // namespace

VitPile* VitPileAllocExt(uint32_t initial, uint32_t maximum, uint32_t withExt) {
  // The root needs one element.
  if (initial == 0) initial = 1;
  if (initial > maximum) return nullptr;
  auto* pile = static_cast<VitPile*>(std::calloc(1, sizeof(VitPile)));
  if (pile == nullptr) return nullptr;
  pile->elems = static_cast<VitPileElem*>(std::calloc(initial, sizeof(VitPileElem)));
  if (withExt) {
    pile->exts = static_cast<VitPileExt*>(std::calloc(initial, sizeof(VitPileExt)));
    pile->purgePeriod = 16;
  }
  // The record was zeroed by calloc, so VitPileFree can release whichever array was obtained and
  // ignore the null one.
  if (pile->elems == nullptr || (withExt && pile->exts == nullptr)) {
    VitPileFree(pile);
    return nullptr;
  }
  pile->withExt = withExt ? 1 : 0;
  pile->capacity = initial;
  pile->maxCapacity = maximum;
  pile->ok = 1;
  pile->usedHead = pile->freeHead = kNone;
  return pile;
}

int VitPileFree(VitPile* pile) {
  if (pile == nullptr) return 0;
  std::free(pile->elems);
  std::free(pile->exts);
  std::free(pile);
  return 0;
}

void VitPileInitFree(VitPile* pile, uint32_t from) {
  if (from > 0) {
    // Nothing to chain when from is at or past the end; going on would set freeHead to an index
    // outside the arrays.
    if (!pile->withExt || from >= pile->capacity) return;
    for (uint32_t i = from; i < pile->capacity; ++i) {
      // The -1 word keeps a stale hint from matching an unused element in VitPileInsertElem.
      pile->elems[i] = {kNone, kNone, 0};
      pile->exts[i] = {kNone, kNone, 0, i + 1 < pile->capacity ? i + 1 : pile->freeHead};
    }
    pile->freeHead = from;
    return;
  }
  pile->elems[0] = {0, kNone, 0};
  if (pile->withExt) {
    for (uint32_t i = 1; i < pile->capacity; ++i) {
      pile->elems[i].word = kNone;
      pile->exts[i] = {kNone, kNone, 0, i + 1 < pile->capacity ? i + 1 : kNone};
    }
    pile->freeHead = pile->capacity > 1 ? 1 : kNone;
    pile->exts[0] = {kNone, kNone, 0, kNone};
    // The root is on the used list too, so a purge that finds nothing alive frees it as well.
    pile->usedHead = 0;
  } else {
    pile->nextFree = 1;
  }
  pile->root = 0;
  pile->LastSureDecod = 0;
  pile->FutureDecod = nullptr;
  pile->lastPurge = 0;
  pile->ok = 1;
}

// A failure is sticky: once ok is 0, each call answers 0 until the pile is emptied.
int VitPileChkAlloc(VitPile* pile) {
  if (!pile->ok) return 0;
  if (pile->withExt ? pile->freeHead != kNone : pile->nextFree + 1 < pile->capacity) return 1;
  if (pile->capacity >= pile->maxCapacity) {
    pile->ok = 0;
    return 0;
  }
  // Computed in 64 bits because doubling a capacity of 0x80000000 would wrap to 0. With capacity
  // 1000 and limit 1500, want goes from 2000 down to 1500.
  uint64_t want = static_cast<uint64_t>(pile->capacity) * 2;
  if (want > pile->maxCapacity) want = pile->maxCapacity;
  auto n = static_cast<uint32_t>(want);
  bool grown = Grow(pile->elems, n);
  // If only elems could grow, capacity keeps its old value, which both arrays still satisfy.
  if (grown && pile->withExt) grown = Grow(pile->exts, n);
  if (!grown) {
    pile->ok = 0;
    return 0;
  }
  uint32_t old = pile->capacity;
  pile->capacity = n;
  if (pile->withExt) VitPileInitFree(pile, old);
  return 1;
}

uint32_t VitPileIsOk(const VitPile* pile) { return pile->ok; }

uint32_t VitPileInsertElem(VitPile* pile, uint32_t word, uint32_t parent, uint32_t hint) {
  VitPileElem* el = pile->elems;
  // The range test also rejects a hint of -1.
  if (hint < pile->capacity && el[hint].word == word && el[hint].parent == parent) return hint;
  uint32_t idx;
  if (pile->withExt) {
    VitPileExt* ex = pile->exts;
    // Only the two newest children are compared, which bounds the cost. With children C, B, A
    // (newest first), a push of A gets a second element unless the hint names the first one.
    uint32_t c = ex[parent].child;
    if (c != kNone) {
      if (el[c].word == word) return c;
      uint32_t s = ex[c].sibling;
      if (s != kNone && el[s].word == word) return s;
    }
    idx = pile->freeHead;
    pile->freeHead = ex[idx].next;
    // Inserting at the head keeps every child ahead of its parent on the used list, even when a
    // freed index is reused; VitPilePurgeElem depends on this order.
    ex[idx].next = pile->usedHead;
    pile->usedHead = idx;
    ex[idx].child = kNone;
    ex[idx].alive = 0;
    ex[idx].sibling = ex[parent].child;
    ex[parent].child = idx;
  } else {
    idx = pile->nextFree++;
  }
  el[idx].word = word;
  el[idx].parent = parent;
  el[idx].score = 0;
  return idx;
}

void VitPileSetElemScore(VitPile* pile, uint32_t elem, int32_t score) {
  pile->elems[elem].score = score;
}

void VitPileChgNbFrame(VitPile* pile, uint32_t frame) { pile->frameMark = 2 * frame; }

uint32_t VitPileGetNbMots(const VitPile* pile, uint32_t elem, uint32_t* words) {
  return VitPileGetNbMotsScore(pile, elem, words, nullptr);
}

// Counts in a first pass, then fills from the last slot backwards, since the links run from newest
// to oldest. Elements with word 0 are passed over: for root, 7, 0, 9 the count is 2 and words
// becomes 7, 9. The caller sizes the arrays beforehand, by a call with words null.
uint32_t VitPileGetNbMotsScore(const VitPile* pile, uint32_t elem, uint32_t* words,
                               int32_t* scores) {
  if (elem == kNone) return 0;
  const VitPileElem* el = pile->elems;
  uint32_t n = 0;
  for (uint32_t e = elem; e != pile->root && e != kNone; e = el[e].parent) {
    if (el[e].word != 0) ++n;
  }
  if (words == nullptr || elem == pile->root) return n;
  uint32_t pos = n;
  for (uint32_t e = elem; e != pile->root && e != kNone; e = el[e].parent) {
    if (el[e].word == 0) continue;
    --pos;
    words[pos] = el[e].word;
    if (scores != nullptr) scores[pos] = el[e].score;
  }
  return n;
}

// Mark and sweep over the used list. Elements of active entries must already carry this frame's
// mark (VitPileUpdateElem), or they are freed with their history.
void VitPilePurgeElem(VitPile* pile, uint32_t force) {
  if (!pile->withExt || pile->lastPurge == pile->frameMark) return;
  if (!force && pile->frameMark - pile->lastPurge < pile->purgePeriod) return;
  pile->lastPurge = pile->frameMark;
  // Lowest mark that counts as alive. In frame 10 frameMark is 20 and m is 19: directly marked
  // elements hold 20, ancestors receive 19, and anything older is dead.
  const auto m = static_cast<int32_t>(pile->frameMark - 1);
  VitPileElem* el = pile->elems;
  VitPileExt* ex = pile->exts;
  // Children come before their parents on the used list (newest first): one
  // pass carries aliveness up to every ancestor.
  for (uint32_t u = pile->usedHead; u != kNone; u = ex[u].next) {
    uint32_t p = el[u].parent;
    // Propagation ends at a parent of -1. When VitHlstGetPartialResult has cut the history, that
    // is the new root, so the elements above it get no new mark and are freed.
    if (ex[u].alive >= m && p != kNone && ex[p].alive < m) ex[p].alive = m;
  }
  uint32_t prev = kNone;
  uint32_t u = pile->usedHead;
  while (u != kNone) {
    uint32_t next = ex[u].next;
    // Children, being newer, have been swept already: drop the freed ones.
    uint32_t* link = &ex[u].child;
    while (*link != kNone) {
      // Freeing overwrites `next` but not `sibling`, so the chain can still be followed through a
      // freed child.
      if (el[*link].word == kNone) {
        *link = ex[*link].sibling;
      } else {
        link = &ex[*link].sibling;
      }
    }
    if (ex[u].alive < m) {
      el[u].word = kNone;
      if (prev == kNone) {
        pile->usedHead = next;
      } else {
        ex[prev].next = next;
      }
      ex[u].next = pile->freeHead;
      pile->freeHead = u;
    } else {
      prev = u;
    }
    u = next;
  }
  // The root itself was freed, so no element is left for LastSureDecod to name.
  if (pile->usedHead == kNone) pile->LastSureDecod = kNone;
}

int32_t VitPileFindCommonElem(VitHlst* h, VitPile* pile, uint32_t* complete, uint32_t force) {
  if (!pile->withExt) {
    *complete = 0;
    return 0;
  }
  // Skipped between due purges, but not in the frame of the last purge, whose result is still
  // current. With period 16 and lastPurge 40, mark 50 answers 0 and mark 56 goes on.
  if (!force && pile->frameMark > pile->lastPurge &&
      pile->frameMark - pile->lastPurge < pile->purgePeriod) {
    *complete = 0;
    return 0;
  }
  uint32_t e = pile->LastSureDecod;
  *complete = pile->FwdSyntFact != nullptr ? 1 : 0;
  pile->FutureDecod = nullptr;
  VitPilePurgeElem(pile, 1);
  // A purge that found no live element leaves nothing to descend from.
  if (pile->LastSureDecod == kNone) e = kNone;
  int32_t count = 0;
  const VitPileExt* ex = pile->exts;
  while (e != kNone && ex[e].child != kNone) {
    uint32_t c = ex[e].child;
    // Stops where histories split, or where an active path ends at e itself while others go on.
    // For 0 -> 1 -> 2 with children 3 and 4, starting at 0, elements 1 and 2 are decided, count is
    // 2 and complete is 0. Running out of children instead means that all active paths end at e.
    if (ex[c].sibling != kNone || ex[e].alive == static_cast<int32_t>(pile->frameMark)) {
      *complete = 0;
      break;
    }
    e = c;
    pile->LastSureDecod = c;
    ++count;
  }
  if (*complete) {
    VitFwdNode* common = nullptr;
    // Entries are numbered from 1. One state without a forward node, or with a different one, is
    // enough to make the decoding incomplete.
    for (uint32_t i = 1; i < h->nbNew; ++i) {
      VitFwdNode* f = pile->FwdSyntFact[h->newEntries[i].state];
      if (f == nullptr || (i > 1 && f != common)) {
        *complete = 0;
        common = nullptr;
        break;
      }
      common = f;
    }
    if (*complete) pile->FutureDecod = common;
  }
  return count;
}

uint32_t VitPileGetLastSureDecod(const VitPile* pile) { return pile->LastSureDecod; }

VitFwdNode* VitPileGetFutureDecod(const VitPile* pile) { return pile->FutureDecod; }

// Prints elem with its live children on one line, "+" marking those that have children, then
// recurses into these. "->*" means that an active path ends at elem. Ancestors get their mark only
// at a purge, so the output is complete only in the frame of a purge.
int VitPileDumpAliveElem(const VitPile* pile, char** names, FILE* out, uint32_t elem,
                         uint32_t depth) {
  if (!pile->withExt || out == nullptr) return 1;
  const VitPileElem* el = pile->elems;
  const VitPileExt* ex = pile->exts;
  const auto live = static_cast<int32_t>(pile->frameMark - 1);
  const char* mark = ex[elem].alive == static_cast<int32_t>(pile->frameMark) ? "->* " : "-> ";
  if (std::fprintf(out, "%*c'%s' (%d <- %d) %s", static_cast<int>(depth * 4), ' ',
                   names[el[elem].word], static_cast<int>(el[elem].parent), static_cast<int>(elem),
                   mark) < 0) {
    return 0;
  }
  for (uint32_t c = ex[elem].child; c != kNone; c = ex[c].sibling) {
    if (ex[c].alive < live) continue;
    if (std::fprintf(out, " '%s'%s", names[el[c].word], ex[c].child != kNone ? "+" : "") < 0) {
      return 0;
    }
  }
  if (std::fprintf(out, "\n") < 0) return 0;
  for (uint32_t c = ex[elem].child; c != kNone; c = ex[c].sibling) {
    if (ex[c].alive < live || ex[c].child == kNone) continue;
    if (!VitPileDumpAliveElem(pile, names, out, c, depth + 1)) return 0;
  }
  return 1;
}

uint32_t VitHlstGetPileSizeMax(const VitHlst* h) { return h->pile->capacity; }

uint32_t VitHlstGetPileSizeUsed(const VitHlst* h) { return h->pile->nextFree; }

// The period is stored in frame marks, which advance by 2 per frame: 8 frames become 16. The -1
// value is larger than any usual mark difference, so unforced purges never come due.
void VitHlstSetPileFreqPurge(VitHlst* h, int32_t frames) {
  if (frames == -1) {
    h->pile->purgePeriod = kNone;
  } else {
    h->pile->purgePeriod = 2 * static_cast<uint32_t>(frames == 0 ? 1 : frames);
  }
}

int32_t VitHlstGetPileFreqPurge(const VitHlst* h) {
  if (h->pile->purgePeriod == kNone) return -1;
  return static_cast<int32_t>(h->pile->purgePeriod / 2);
}

void VitHlstSetFwdSyntFact(VitHlst* h, VitFwdNode** table) { h->pile->FwdSyntFact = table; }
