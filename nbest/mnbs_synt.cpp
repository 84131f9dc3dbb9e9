/*
 * Turns the transitions taken by the backward search into word sequences held in a trie, and
 * limits and reports the solutions found there. BckSyntCalcul sets the score bound, rebuilds the
 * best list, has InitSynt lay down the root and reference chain, then runs BckACalcul.
 * BckSyntAddTr moves from trie node to trie node, and BckSyntAddNewSol records a finished path and
 * calls the driver. A node's state field belongs to the addWord callback when there is one, and
 * otherwise points to the node's best-list entry. Trie nodes and solution records last for one
 * search, while the memory under them is reused by the next.
 */
#include "nbest/mnbs_synt.h"

#include <cstdlib>
#include <cstring>

#include "dec/vit_hlst_bck.h"
#include "nbest/internal/mnbs_synt_internal.h"
#include "nbest/mnbs_bck.h"

namespace {

constexpr int32_t kDeltaMaxDefault = 536870;
// Holds only until the first search, which sets the block size to its number of empty transitions.
constexpr uint32_t kTrieBlockDefault = 1000;
// The search's initial worst score: the delta bound never goes below it.
constexpr int32_t kWorstInit = -1073741823;

// Adds a block of blockSize zero-filled trie nodes to the front of the free
// list; the block's first record only links to the next block.
bool AddTrieBlock(BckSynt* bs) {
  const uint32_t size = bs->blockSize;
  if (size == 0) return false;
  auto* block = static_cast<BckSyntNode*>(std::calloc(size + 1u, sizeof(BckSyntNode)));
  if (block == nullptr) return false;
  block->child = bs->blocks;
  bs->blocks = block;
  bs->blocksNodeSize = size;
  // Going down leaves record 1 at the head of the free list, so nodes are handed out in address
  // order. Record 0 is never handed out, since its child field links the blocks.
  for (uint32_t i = size; i >= 1; --i) {
    block[i].child = bs->freeList;
    bs->freeList = &block[i];
  }
  bs->nbFree += size;
  return true;
}

void FreeTrieBlocks(BckSynt* bs) {
  for (BckSyntNode* b = bs->blocks; b != nullptr;) {
    BckSyntNode* next = b->child;
    std::free(b);
    b = next;
  }
  bs->blocks = nullptr;
  bs->freeList = nullptr;
  bs->nbFree = 0;
  bs->blocksNodeSize = 0;
}

// Every node of the blocks held back to the free list (a trie is dropped
// whole at the end of a search; the blocks serve the next one).
void ResetTrie(BckSynt* bs) {
  // The list is rebuilt from the blocks alone, so it does not matter which nodes were in use or
  // how they were linked.
  bs->freeList = nullptr;
  bs->nbFree = 0;
  for (BckSyntNode* b = bs->blocks; b != nullptr; b = b->child) {
    for (uint32_t i = bs->blocksNodeSize; i >= 1; --i) {
      b[i].child = bs->freeList;
      bs->freeList = &b[i];
    }
    bs->nbFree += bs->blocksNodeSize;
  }
  bs->root = nullptr;
}

// A free trie node (zero-filled), adding a block when none is left; null
// when memory runs out.
BckSyntNode* TakeNode(BckSynt* bs) {
  if (bs->freeList == nullptr && !AddTrieBlock(bs)) return nullptr;
  BckSyntNode* n = bs->freeList;
  bs->freeList = n->child;
  bs->nbFree -= 1;
  *n = {};
  return n;
}

void GiveBack(BckSynt* bs, BckSyntNode* n) {
  n->child = bs->freeList;
  bs->freeList = n;
  bs->nbFree += 1;
}

// Unlinks entry e from the best list.
void Unlink(BckSyntBest* e) {
  // The list head is a real entry placed before all others, so prev is never null here.
  e->prev->next = e->next;
  if (e->next != nullptr) e->next->prev = e->prev;
}

// Links entry e just before entry at.
void LinkBefore(BckSyntBest* e, BckSyntBest* at) {
  e->prev = at->prev;
  e->next = at;
  at->prev->next = e;
  at->prev = e;
}

// Grows an array kept across searches to hold n entries.
template <typename T>
bool Reserve(T*& array, uint32_t& capacity, uint64_t n) {
  if (n <= capacity) return true;
  if (n > UINT32_MAX || n > SIZE_MAX / sizeof(T)) return false;
  auto* grown = static_cast<T*>(std::malloc(static_cast<size_t>(n) * sizeof(T)));
  if (grown == nullptr) return false;
  // The old contents are dropped, not copied, so this suits only arrays that each search fills
  // again. A failed allocation leaves the old array and capacity as they were.
  std::free(array);
  array = grown;
  capacity = static_cast<uint32_t>(n);
  return true;
}

}  // namespace

BckSynt* BckSyntInit(BckSyntAddWordCB addWord, BckSyntIsSolOkCB isSolOk, BckSyntNewSolCB newSol,
                     uint32_t maxNodes) {
  auto* bs = static_cast<BckSynt*>(std::calloc(1, sizeof(BckSynt)));
  if (bs == nullptr) return nullptr;
  bs->addWord = addWord;
  bs->isSolOk = isSolOk;
  bs->newSol = newSol;
  bs->blockSize = kTrieBlockDefault;
  bs->deltaMax = kDeltaMaxDefault;
  bs->bckA = BckAInit(bs, maxNodes);
  if (bs->bckA == nullptr) {
    std::free(bs);
    return nullptr;
  }
  return bs;
}

int BckSyntFree(BckSynt* bs) {
  if (bs == nullptr) return 0;
  FreeTrieBlocks(bs);
  std::free(bs->best);
  std::free(bs->sols);
  BckAFree(bs->bckA);
  std::free(bs);
  return 0;
}

void BckSyntSetDeltaScoreMax(BckSynt* bs, int32_t deltaMax) {
  if (bs != nullptr) bs->deltaMax = deltaMax;
}

BckSyntNode* InitSynt(BckSynt* bs) {
  const uint32_t r = bs->nbRefWords;
  bs->root = nullptr;
  if (bs->blockSize == 0) return nullptr;
  // Reserving the root and all r chain nodes first means that no TakeNode below can return null.
  while (bs->nbFree < static_cast<uint64_t>(r) + 1) {
    if (!AddTrieBlock(bs)) return nullptr;
  }
  BckSyntNode* root = TakeNode(bs);
  // With three reference words the root gets -3 and the chain -2, -1 and 0, so number 0 marks the
  // complete reference. Without a reference the root itself is number 0.
  root->num = -static_cast<int32_t>(r);
  if (bs->addWord != nullptr) root->state = bs->addWord(bs->user, nullptr, 0);
  BckSyntNode* prev = root;
  for (uint32_t i = 1; i <= r; ++i) {
    const uint32_t w = bs->refWords[r - i];  // the reference read backward
    void* state = nullptr;
    if (bs->addWord != nullptr) {
      state = bs->addWord(bs->user, prev->state, w);
      // A refused word cuts the chain short, and then no node carries number 0.
      if (state == nullptr) break;
    }
    BckSyntNode* n = TakeNode(bs);
    n->word = w;
    n->num = static_cast<int32_t>(i) - static_cast<int32_t>(r);
    n->parent = prev;
    n->state = state;
    prev->child = n;
    prev = n;
  }
  prev->child = nullptr;
  bs->nextNum = 1;
  bs->root = root;
  return root;
}

// Keeps the entries in rising score order, the worst right after the head, so that a new leaf
// takes over the worst entry. Called only without addWord, when state points to an entry.
void BckUpdateBest(BckSynt* bs, BckSyntNode* parent, BckSyntNode* node, int32_t delta) {
  BckSyntBest* head = &bs->bestHead;
  // The parent stops being a leaf: its entry goes back to the worst place.
  if (parent != nullptr && parent->state != nullptr) {
    auto* pe = static_cast<BckSyntBest*>(parent->state);
    // Unlinking must come before head->next is read: if this entry were already first, it would be
    // linked before itself.
    Unlink(pe);
    pe->score = bs->deltaBound;
    pe->owner = nullptr;
    LinkBefore(pe, head->next);
    parent->state = nullptr;
  }
  auto* e = node->state != nullptr ? static_cast<BckSyntBest*>(node->state) : head->next;
  // Either the leaf already has a score at least as good, or a new leaf does not beat the worst
  // entry and stays without one.
  if (delta <= e->score) return;
  e->score = delta;
  const BckSyntBest* last = &bs->best[bs->nbSolAsked];
  // With scores -90, -50, -20 and a delta of -40, the -90 entry is reused, passes -50 and stops
  // before -20. The list becomes -50, -40, -20 and the published worst score is -51, so a delta of
  // -50 still gets through.
  BckSyntBest* cur = e->next;
  while (cur != last && delta >= cur->score) cur = cur->next;
  if (cur != e->next) {
    Unlink(e);
    LinkBefore(e, cur);
  }
  // Cleared before node->state is set, because the old owner may be this same node.
  if (e->owner != nullptr) e->owner->state = nullptr;
  e->owner = node;
  node->state = e;
  if (bs->worstScore != nullptr) {
    // A delta equal to the bound stays out, as with an external syntax.
    const int32_t first = head->next->score;
    *bs->worstScore = first > bs->deltaBound ? first - 1 : bs->deltaBound;
  }
}

BckSyntNode* BckSyntAddTr(BckSynt* bs, BckSyntNode* node, uint32_t t, int32_t delta) {
  const uint32_t w = bs->transWord[t];
  if (w == 0) return node;
  // Reusing the child with the same word gives equal word sequences the same node, and so the same
  // number.
  for (BckSyntNode* c = node->child; c != nullptr; c = c->sibling) {
    if (c->word != w) continue;
    // Only a leaf competes for an entry; a node with children has passed its place on to them.
    if (bs->addWord == nullptr && c->child == nullptr) BckUpdateBest(bs, node, c, delta);
    return c;
  }
  BckSyntNode* c = TakeNode(bs);
  if (c == nullptr) return nullptr;
  if (bs->addWord != nullptr) {
    c->state = bs->addWord(bs->user, node->state, w);
    if (c->state == nullptr) {
      // The node goes back before a number is drawn, so refused words use up no trie numbers.
      GiveBack(bs, c);
      return nullptr;
    }
  } else {
    BckUpdateBest(bs, node, c, delta);
  }
  c->word = w;
  c->num = bs->nextNum++;
  c->parent = node;
  c->child = nullptr;
  c->sibling = node->child;
  node->child = c;
  return c;
}

int32_t BckSyntGetNum(const BckSyntNode* node) { return node->num; }

uint32_t BckSyntGetLastIndName(const BckSyntNode* node) { return node->word; }

int BckSyntIsSolOk(BckSynt* bs, BckSyntNode* node) {
  if (bs->isSolOk == nullptr) return 1;
  return bs->isSolOk(bs->user, node->state) != 0 ? 1 : 0;
}

void BckSyntSetPtPireScore(BckSynt* bs, int32_t* worst) {
  if (bs == nullptr) return;
  bs->worstScore = worst;
  // Raises the caller's value at once, before any leaf has been scored.
  if (worst != nullptr && *worst < bs->deltaBound) *worst = bs->deltaBound;
}

int BckSyntAddNewSol(BckSynt* bs, BckNoeud* searchNode, BckSyntNode* node, int32_t score,
                     uint32_t nodesInUse) {
  const uint32_t i = bs->nbSolFound;
  // Solutions beyond the number asked are not stored, but still go to the callback.
  if (i < bs->nbSolAsked) {
    // Trie nodes in use are the R + 1 of the full reference chain plus nextNum - 1 others. With R
    // = 3 and nextNum = 3 that is 4 + 2 = 6.
    bs->sols[i] = {searchNode, node, nodesInUse,
                   bs->nbRefWords + static_cast<uint32_t>(bs->nextNum)};
    // Counted before newSol is called, so that the callback can already ask for the alignment or
    // words of solution i.
    bs->nbSolFound = i + 1;
  }
  MkvNbSol* sol = bs->sol;
  if (sol != nullptr) {
    sol->number = static_cast<int32_t>(i);
    sol->score = score;
    sol->bckNodes = static_cast<int32_t>(nodesInUse);
    int32_t n = 0;
    // The trie was built from the last word backward, so climbing to the root gives the words in
    // time order.
    for (const BckSyntNode* c = node; c != nullptr && c->parent != nullptr; c = c->parent) {
      if (n >= sol->capacity) {
        n = -sol->capacity;
        break;
      }
      sol->words[n++] = c->word;
    }
    sol->nbWords = n;
  }
  bs->sol = bs->newSol != nullptr ? bs->newSol(bs->user, sol, node->num == 0 ? 1 : 0) : nullptr;
  return bs->sol != nullptr ? 1 : 0;
}

BckAResult BckSyntCalcul(BckSynt* bs, void* user, VitBckResult* lattice, uint32_t nbEmptyTrans,
                         const uint32_t* transWord, uint32_t nbSolutions, SeqWord* reference,
                         uint32_t supervised, MkvNbSol* sol) {
  BckAResult result = {0, 0, 0, 0};
  if (bs == nullptr || lattice == nullptr || transWord == nullptr) return result;
  const bool withRef =
      reference != nullptr && reference->nbWords > 0 && reference->words != nullptr;
  bs->nbRefWords = withRef ? static_cast<uint32_t>(reference->nbWords) : 0;
  bs->refWords = withRef ? reference->words : nullptr;
  bs->user = user;
  bs->transWord = transWord;
  bs->nbEmptyTrans = nbEmptyTrans;
  // One size is kept for all blocks and ResetTrie walks them by it, so blocks of another size
  // cannot stay.
  if (nbEmptyTrans != bs->blocksNodeSize) FreeTrieBlocks(bs);
  bs->blockSize = nbEmptyTrans;
  // The bound in 64 bits, never below the search's initial worst score.
  int64_t bound = -static_cast<int64_t>(bs->deltaMax) * lattice->curFrame;
  // With the default loss per frame, 2000 frames give -1073740000, which is kept, while 2001 give
  // -1074276870, which is clamped.
  if (bound < kWorstInit) bound = kWorstInit;
  if (bound > 0) bound = 0;
  bs->deltaBound = static_cast<int32_t>(bound);
  bs->sol = sol;
  bs->nbSolAsked = nbSolutions;
  bs->nbSolFound = 0;
  bs->worstScore = nullptr;

  if (Reserve(bs->best, bs->bestCapacity, static_cast<uint64_t>(nbSolutions) + 1) &&
      Reserve(bs->sols, bs->solsCapacity, nbSolutions == 0 ? 1 : nbSolutions)) {
    // Head, entry 0, ..., entry N; the last one is the end marker.
    BckSyntBest* prev = &bs->bestHead;
    bs->bestHead = {bs->deltaBound, nullptr, nullptr, nullptr};
    for (uint32_t i = 0; i <= nbSolutions; ++i) {
      BckSyntBest* e = &bs->best[i];
      *e = {bs->deltaBound, nullptr, prev, nullptr};
      prev->next = e;
      prev = e;
    }
    if (InitSynt(bs) != nullptr) {
      result = BckACalcul(bs->bckA, lattice, bs->root, nbEmptyTrans, nbSolutions, supervised);
    }
  }
  // Runs even when the search could not start, since InitSynt may already have taken nodes.
  ResetTrie(bs);
  bs->worstScore = nullptr;
  bs->nbRefWords = 0;
  bs->refWords = nullptr;
  // The stored solutions point to nodes that are now free; a count of 0 makes the three getters
  // below turn down every index.
  bs->nbSolFound = 0;
  return result;
}

uint32_t BckSyntGetAlignementTr(BckSynt* bs, uint32_t i, uint32_t* trans, uint32_t max,
                                int32_t* alignScore, uint32_t* frames, int32_t* globalScore) {
  if (bs == nullptr || i >= bs->nbSolFound) return 0;
  return BckAGetAlignementTr(bs->bckA, bs->sols[i].node, trans, max, alignScore, frames,
                             globalScore);
}

uint32_t BckSyntGetAlignement(BckSynt* bs, uint32_t i, uint32_t* out, uint32_t max) {
  if (bs == nullptr || i >= bs->nbSolFound) return 0;
  return BckAGetAlignement(bs->bckA, bs->sols[i].node, out, max);
}

int BckSyntGetSeqMots(BckSynt* bs, uint32_t i, SeqWord* seq) {
  if (bs == nullptr || seq == nullptr) return 0;
  if (i >= bs->nbSolFound) {
    seq->nbWords = 0;
    return 0;
  }
  const int32_t room = seq->nbWords;
  int32_t n = 0;
  for (const BckSyntNode* c = bs->sols[i].synt; c != nullptr && c->parent != nullptr;
       c = c->parent) {
    // Tested before storing, so an exact fit succeeds. With room for 2 and 3 words, the first two
    // are stored and 0 is returned.
    if (n >= room) {
      seq->nbWords = room;
      return 0;
    }
    seq->words[n++] = c->word;
  }
  seq->nbWords = n;
  return 1;
}
