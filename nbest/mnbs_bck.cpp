#include "nbest/mnbs_bck.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "dec/vit_hlst_bck.h"
#include "nbest/internal/mnbs_bck_internal.h"
#include "toolkit/heap.h"

namespace {

constexpr uint32_t kBlockSize = 1000;
constexpr int32_t kWorstInit = -1073741823;  // 0xc0000001
constexpr uint64_t kOpenPerSolution = 100;
constexpr uint64_t kOpenMin = 1000;
constexpr uint64_t kOpenMax = 25000;
constexpr uint32_t kTies = 4096;

// Lattice node of a reference: own nodes for n > 0, external ones for n < 0.
VitBckNode* Resolve(VitBckNode* own, VitBckNode* ext, int32_t n) {
  if (n > 0) return own + n;
  if (n < 0) return ext + n;
  return nullptr;
}

VitBckNode* Resolve(const BckA* ctx, int32_t n) { return Resolve(ctx->ownNodes, ctx->extNodes, n); }

bool Acoustic(const BckA* ctx, const VitBckNode* step) {
  return step->transIdx >= ctx->nbEmptyTrans;
}

// Every node of the blocks free again: the free list empties and the
// blocks' nodes are handed out afresh, newest block first and each in
// order, without walking them here.
void FreeAllNodes(BckA* ctx) {
  ctx->freeList = nullptr;
  ctx->nbFree = ctx->nbAlloc;
  ctx->freshBlock = ctx->blocks;
  ctx->freshNext = 1;
}

// A free node: a recycled one first, else the next fresh one.
BckNoeud* TakeNode(BckA* ctx) {
  BckNoeud* n = ctx->freeList;
  if (n != nullptr) {
    ctx->freeList = n->next;
  } else {
    while (ctx->freshNext > ctx->freshBlock->atStart) {
      ctx->freshBlock = ctx->freshBlock->next;
      ctx->freshNext = 1;
    }
    n = &ctx->freshBlock[ctx->freshNext++];
  }
  ctx->nbFree -= 1;
  return n;
}

// The two orderings as the heap calls them (one indirect call per
// comparison instead of two).
int CompareNoeudU(void* a, void* b, void*) { return CompareNoeud(a, b); }
int CompareNoeudApprU(void* a, void* b, void*) { return CompareNoeudAppr(a, b); }

// The open list of this search, empty, with the order of the mode: the
// heap of the previous search when there is one.
bool PrepareOpenList(BckA* ctx) {
  HeapCompU cmp = ctx->mode == 1 ? CompareNoeudApprU : CompareNoeudU;
  if (ctx->open == nullptr) {
    ctx->open = HEAP_AllocU(ctx->openCapacity, cmp, nullptr);
    return ctx->open != nullptr;
  }
  ctx->open->count = 0;
  ctx->open->rootValid = 0;
  HEAP_ReorgU(ctx->open, cmp, nullptr);
  if (ctx->open->capacity < ctx->openCapacity) {
    ctx->open = HEAP_Realloc(ctx->open, ctx->openCapacity);
  }
  return ctx->open != nullptr;
}

// Point lists: one per point id, then the one shared by every start node.
// They are all empty between searches (the lists a search fills are
// emptied at its end), so only a larger lattice costs a new, zeroed array.
bool PreparePointLists(BckA* ctx, uint32_t pointCount) {
  const uint64_t need = static_cast<uint64_t>(pointCount) + 1;
  if (need > ctx->pointsCapacity) {
    if (need > UINT32_MAX || need > SIZE_MAX / sizeof(BckNoeud*)) return false;
    auto* p = static_cast<BckNoeud**>(std::calloc(static_cast<size_t>(need), sizeof(BckNoeud*)));
    if (p == nullptr) return false;
    std::free(ctx->points);
    ctx->points = p;
    ctx->pointsCapacity = static_cast<uint32_t>(need);
  }
  ctx->nbPoints = pointCount;
  return true;
}

void ClearPointLists(BckA* ctx) {
  for (uint32_t i = 0; i < ctx->nbTouched; ++i) ctx->points[ctx->touched[i]] = nullptr;
  ctx->nbTouched = 0;
}

// Class of a node in the supervised first phase (2 above 1 above 0): the
// reference chain, then the chain nodes stranded at the start, then the
// rest. Decided from data fixed at the node's creation.
int ApprClass(const BckNoeud* n) {
  const int32_t num = n->num;
  if (num > 0) return 0;
  if (num < 0 && n->atStart) return 1;
  return 2;
}

// Room for one more item in the heap: grows it by the open-list capacity
// when full. A failed growth frees the heap: the pointer is replaced, never
// left dangling.
bool OpenRoom(BckA* ctx) {
  if (ctx->open == nullptr) return false;
  if (ctx->open->count < ctx->open->capacity) return true;
  const uint64_t grown = static_cast<uint64_t>(ctx->open->capacity) + ctx->openCapacity;
  if (grown > UINT32_MAX) {
    HEAP_Free(ctx->open);
    ctx->open = nullptr;
  } else {
    ctx->open = HEAP_Realloc(ctx->open, static_cast<uint32_t>(grown));
  }
  return ctx->open != nullptr;
}

// TstMemoryOk with its common case inline: a free node and room in the heap.
bool HasRoom(BckA* ctx) {
  const Heap* open = ctx->open;
  if (ctx->nbFree != 0 && open != nullptr && open->count < open->capacity) return true;
  return TstMemoryOk(ctx) != 0;
}

// The orderings as the inline heap forms take them.
constexpr auto kByDelta = [](void* a, void* b) { return CompareNoeud(a, b); };
constexpr auto kByClass = [](void* a, void* b) { return CompareNoeudAppr(a, b); };

void HeapInsert(BckA* ctx, BckNoeud* n) {
  if (ctx->mode == 1) {
    HEAP_InsertWith(ctx->open, n, kByClass);
  } else {
    HEAP_InsertWith(ctx->open, n, kByDelta);
  }
}

// Puts a node in the open list: on the tie stack when it ranks equal to the
// node being expanded (it is then one of the greatest), else in the heap.
inline void OpenInsert(BckA* ctx, BckNoeud* n) {
  BckNoeud* cur = ctx->current;
  if (cur != nullptr && ctx->nbTies < ctx->tiesCapacity) {
    const int rank = ctx->mode == 1 ? CompareNoeudAppr(n, cur) : CompareNoeud(n, cur);
    if (rank >= 0) {
      ctx->ties[ctx->nbTies++] = n;
      return;
    }
  }
  HeapInsert(ctx, n);
}

// The greatest node of the open list: the tie stack first.
BckNoeud* OpenTake(BckA* ctx) {
  if (ctx->nbTies != 0) return ctx->ties[--ctx->nbTies];
  void* n = ctx->mode == 1 ? HEAP_GetFirstWith(ctx->open, kByClass)
                           : HEAP_GetFirstWith(ctx->open, kByDelta);
  return static_cast<BckNoeud*>(n);
}

// Back into the heap before a change of order (the supervised switch).
bool OpenFlushTies(BckA* ctx) {
  while (ctx->nbTies != 0) {
    if (!OpenRoom(ctx)) return false;
    HeapInsert(ctx, ctx->ties[--ctx->nbTies]);
  }
  return true;
}

}  // namespace

BckA* BckAInit(BckSynt* synt, uint32_t maxNodes) {
  auto* ctx = static_cast<BckA*>(std::calloc(1, sizeof(BckA)));
  if (ctx == nullptr) return nullptr;
  ctx->synt = synt;
  ctx->maxNodes = maxNodes;
  ctx->blockSize = kBlockSize;
  return ctx;
}

int BckAFree(BckA* ctx) {
  if (ctx == nullptr) return 0;
  for (BckNoeud* b = ctx->blocks; b != nullptr;) {
    BckNoeud* next = b->next;
    std::free(b);
    b = next;
  }
  HEAP_Free(ctx->open);
  std::free(ctx->points);
  std::free(ctx->touched);
  std::free(ctx->ties);
  std::free(ctx);
  return 0;
}

int CompareNoeud(void* a, void* b) {
  return static_cast<BckNoeud*>(a)->delta - static_cast<BckNoeud*>(b)->delta;
}

int CompareNoeudAppr(void* a, void* b) {
  const auto* x = static_cast<BckNoeud*>(a);
  const auto* y = static_cast<BckNoeud*>(b);
  const int cx = ApprClass(x);
  const int cy = ApprClass(y);
  if (cx != cy) return cx - cy;
  return x->delta - y->delta;
}

uint32_t AllocBlocNoeuds(BckA* ctx) {
  if (ctx->nbAlloc >= ctx->maxNodes) return 0;
  const uint32_t room = ctx->maxNodes - ctx->nbAlloc;
  const uint32_t size = room < ctx->blockSize ? room : ctx->blockSize;
  // Room to note one more non-empty point list per node.
  const uint64_t touchedNeed = static_cast<uint64_t>(ctx->nbAlloc) + size;
  if (touchedNeed > ctx->touchedCapacity) {
    void* t = std::realloc(ctx->touched, static_cast<size_t>(touchedNeed) * sizeof(uint32_t));
    if (t == nullptr) return 0;
    ctx->touched = static_cast<uint32_t*>(t);
    ctx->touchedCapacity = static_cast<uint32_t>(touchedNeed);
  }
  auto* block = static_cast<BckNoeud*>(std::calloc(size + 1u, sizeof(BckNoeud)));
  if (block == nullptr) return 0;
  block->atStart = size;  // the link record holds the block's size
  block->next = ctx->blocks;
  ctx->blocks = block;
  for (uint32_t i = size; i >= 1; --i) {
    block[i].next = ctx->freeList;
    ctx->freeList = &block[i];
  }
  ctx->nbFree += size;
  ctx->nbAlloc += size;
  return size;
}

int TstMemoryOk(BckA* ctx) {
  if (ctx->nbFree == 0 && AllocBlocNoeuds(ctx) == 0) return 0;
  return OpenRoom(ctx) ? 1 : 0;
}

int InitRecherche(BckA* ctx, int32_t endNode, uint32_t pointCount, BckSyntNode* initialState) {
  FreeAllNodes(ctx);
  ctx->nbSolFound = 0;
  ctx->nbTies = 0;
  ctx->current = nullptr;
  if (ctx->ties == nullptr) {
    ctx->ties = static_cast<BckNoeud**>(std::malloc(kTies * sizeof(BckNoeud*)));
    ctx->tiesCapacity = ctx->ties != nullptr ? kTies : 0;
  }
  if (!PrepareOpenList(ctx) || !PreparePointLists(ctx, pointCount) || !TstMemoryOk(ctx)) return 0;
  ctx->worstScore = kWorstInit;
  BckSyntSetPtPireScore(ctx->synt, ctx->mode == 0 ? &ctx->worstScore : nullptr);
  BckNoeud* n = TakeNode(ctx);
  n->delta = 0;
  n->parent = nullptr;
  n->step = nullptr;
  n->next = nullptr;
  n->synt = initialState;
  n->num = initialState->num;
  n->bckNode = Resolve(ctx, endNode);
  n->atStart = n->bckNode != nullptr && n->bckNode->prev == 0 ? 1 : 0;
  HEAP_Insert(ctx->open, n);
  return 1;
}

void EndRecherche(BckA* ctx) {
  if (ctx->open != nullptr) {
    ctx->open->count = 0;
    ctx->open->rootValid = 0;
  }
  ctx->nbTies = 0;
  ctx->current = nullptr;
  ClearPointLists(ctx);
  FreeAllNodes(ctx);
  BckSyntSetPtPireScore(ctx->synt, nullptr);
}

namespace {

// InsertNoeud, inline in the expansion loop.
inline void Insert(BckA* ctx, VitBckNode* step, BckSyntNode* state, int32_t delta,
                   BckNoeud* parent) {
  // An alternative without a previous node starts the utterance at this
  // very point: the node stands on it and takes no further step.
  VitBckNode* p = step;
  uint32_t list = ctx->nbPoints;  // every start node is one recombination point
  bool atStart = true;
  if (step->prev != 0) {
    p = Resolve(ctx, step->prev);
    atStart = p->prev == 0;
    if (!atStart) {
      if (p->pointId >= ctx->nbPoints) return;
      list = p->pointId;
    }
  }
  if (!HasRoom(ctx)) return;
  const int32_t num = state->num;
  BckNoeud** link = &ctx->points[list];
  if (*link == nullptr) ctx->touched[ctx->nbTouched++] = list;
  while (*link != nullptr && (*link)->num > num) link = &(*link)->next;
  BckNoeud* old = *link;
  if (old != nullptr && old->num == num) {
    if (delta <= old->delta) return;  // the older node wins ties
    old->bckNode = nullptr;           // recycled when it surfaces
    old = old->next;
  }
  BckNoeud* n = TakeNode(ctx);
  n->delta = delta;
  n->bckNode = p;
  n->synt = state;
  n->next = old;
  n->parent = parent;
  n->step = step != p ? step : nullptr;
  n->atStart = atStart ? 1 : 0;
  n->num = num;
  *link = n;
  OpenInsert(ctx, n);
}

}  // namespace

void InsertNoeud(BckA* ctx, VitBckNode* step, BckSyntNode* state, int32_t delta, BckNoeud* parent) {
  Insert(ctx, step, state, delta, parent);
}

namespace {

// CalculAllTrans, inline in the search loop (which never gives it a node
// without a lattice node).
inline void Expand(BckA* ctx, BckNoeud* node) {
  VitBckNode* const curBckNoeud = node->bckNode;
  VitBckNode* const own = ctx->ownNodes;
  VitBckNode* const ext = ctx->extNodes;
  // delta' = N.delta + A.score - s0, in 64 bits.
  const int64_t base = static_cast<int64_t>(node->delta) - curBckNoeud->score;
  BckSyntNode* const synt = node->synt;
  const uint32_t nbEmptyTrans = ctx->nbEmptyTrans;
  int32_t worst = ctx->worstScore;  // only the layer moves it, in BckSyntAddTr
  for (VitBckNode* a = curBckNoeud; a != nullptr; a = Resolve(own, ext, a->nextAlt)) {
    int64_t d = base + a->score;
    if (d > 0) d = 0;
    if (d <= worst) continue;
    BckSyntNode* state = synt;
    if (a->prev != 0 && a->transIdx < nbEmptyTrans) {
      state = BckSyntAddTr(ctx->synt, state, a->transIdx, static_cast<int32_t>(d));
      worst = ctx->worstScore;
      if (state == nullptr) continue;
    }
    Insert(ctx, a, state, static_cast<int32_t>(d), node);
  }
}

}  // namespace

void CalculAllTrans(BckA* ctx, BckNoeud* node) {
  [[maybe_unused]] const VitBckNode* curBckNoeud = node->bckNode;
  assert(curBckNoeud != nullptr);
  Expand(ctx, node);
}

BckAResult BckACalcul(BckA* ctx, VitBckResult* lattice, BckSyntNode* initialState,
                      uint32_t nbEmptyTrans, uint32_t nbSolutions, uint32_t supervised) {
  BckAResult result = {0, 0, 0, 0};
  if (ctx == nullptr || lattice == nullptr || initialState == nullptr) return result;
  ctx->nbEmptyTrans = nbEmptyTrans;
  ctx->nbSolAsked = nbSolutions;
  ctx->bestScore = lattice->score;
  ctx->extNodes = lattice->extNodes;
  ctx->ownNodes = lattice->ownNodes;
  ctx->nbExt = lattice->nbExt;
  ctx->firstRecord = lattice->firstRecord;
  ctx->blockSize = kBlockSize;
  uint64_t cap = static_cast<uint64_t>(nbSolutions) * kOpenPerSolution;
  if (cap < kOpenMin) cap = kOpenMin;
  if (cap > kOpenMax) cap = kOpenMax;
  ctx->openCapacity = static_cast<uint32_t>(cap);
  ctx->mode = supervised != 0 ? 1 : 0;
  result.bestScore = ctx->bestScore;

  if (InitRecherche(ctx, lattice->endNode, lattice->nbPoints, initialState)) {
    while (ctx->nbSolFound < ctx->nbSolAsked) {
      BckNoeud* n = OpenTake(ctx);
      if (n == nullptr) break;
      if (n->bckNode == nullptr) {  // replaced by recombination
        n->next = ctx->freeList;
        ctx->freeList = n;
        ctx->nbFree += 1;
        continue;
      }
      result.depth = -n->delta;
      if (!HasRoom(ctx)) break;
      if (n->bckNode->prev != 0) {
        ctx->current = n;
        Expand(ctx, n);
        ctx->current = nullptr;
        continue;
      }
      if (ctx->mode == 1) {
        if (n->num != 0) break;  // the reference cannot come first
        BckSyntSetPtPireScore(ctx->synt, &ctx->worstScore);
        if (!OpenFlushTies(ctx)) break;
        HEAP_ReorgU(ctx->open, CompareNoeudU, nullptr);
        ctx->mode = 0;
      }
      if (BckSyntIsSolOk(ctx->synt, n->synt) != 1) continue;
      ctx->nbSolFound += 1;
      if (!BckSyntAddNewSol(ctx->synt, n, n->synt, ctx->bestScore + n->delta,
                            ctx->nbAlloc - ctx->nbFree)) {
        break;
      }
    }
  }
  result.nbSolutions = ctx->nbSolFound;
  result.nbNodes = ctx->nbAlloc - ctx->nbFree;
  EndRecherche(ctx);
  return result;
}

uint32_t BckAGetAlignementTr(BckA* ctx, BckNoeud* solution, uint32_t* trans, uint32_t max,
                             int32_t* alignScore, uint32_t* frames, int32_t* globalScore) {
  if (ctx == nullptr || solution == nullptr) return 0;
  uint32_t c = 0;
  for (const BckNoeud* m = solution; m->parent != nullptr; m = m->parent) {
    if (m->step != nullptr && Acoustic(ctx, m->step)) ++c;
  }
  const BestTrmNode* rec = ctx->firstRecord;
  const uint32_t e = VitBckGetIndTrmEndPathBstTrm(rec);
  uint32_t f = 0;
  if (e > c) {
    f = e - c;
    while (rec != nullptr && rec->frameIdx < f) rec = rec->next;
  }
  uint32_t i = 0;
  for (const BckNoeud* m = solution; m->parent != nullptr; m = m->parent) {
    const VitBckNode* a = m->step;
    if (a == nullptr) continue;
    if (i >= max) {
      ++i;
      continue;
    }
    if (Acoustic(ctx, a)) {
      if (rec != nullptr && rec->next != nullptr) rec = rec->next;
      ++f;
    }
    const int32_t lost = solution->delta - m->delta;
    const bool own = a->pointId >= ctx->nbExt;
    // Without a frame record its scores read as 0.
    const int32_t best = rec != nullptr ? rec->bestScore : 0;
    const int32_t offset = rec != nullptr ? rec->scoreOffset : 0;
    if (frames != nullptr) frames[i] = f;
    if (alignScore != nullptr) alignScore[i] = lost + (own ? a->score - best : 0);
    if (globalScore != nullptr) globalScore[i] = lost + (own ? offset + a->score : 0);
    trans[i] = a->transIdx;
    ++i;
  }
  return i;
}

uint32_t BckAGetAlignement(BckA* ctx, BckNoeud* solution, uint32_t* out, uint32_t max) {
  if (ctx == nullptr || solution == nullptr) return 0;
  uint32_t i = 0;
  for (const BckNoeud* m = solution; m->parent != nullptr; m = m->parent) {
    if (m->step == nullptr || !Acoustic(ctx, m->step)) continue;
    if (i < max) out[i] = m->step->transIdx;
    ++i;
  }
  return i;
}
