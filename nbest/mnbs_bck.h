// N-best backward search: an A* search over the back-track lattice from the
// end of the utterance back to its start, best first, whose look-ahead is
// exact (every lattice node carries the best forward score of any path
// reaching it). It works on delta scores: the score of the best complete
// path through a partial path minus the utterance's best total score, 0 for
// the best path and negative for the others. Every complete path that the
// syntactic layer (mnbs_synt.h) accepts is handed to it as a solution.
//
// The context owns the search nodes (in blocks, with a free list), the open
// list (a heap) and the recombination lists (one per lattice point, plus one
// shared by every start of the utterance); all of them are kept across
// searches, so that a search allocates nothing once they have grown. Nodes
// that rank equal to the greatest one skip the heap (they come out next
// anyway).
#pragma once

#include <cstdint>

#include "nbest/mnbs_synt.h"

struct Heap;
struct VitBckNode;
struct BestTrmNode;

// A search node (allocated in blocks, never freed one by one).
struct BckNoeud {
  int32_t delta;        // 0 or negative; 0 for the initial node
  VitBckNode* bckNode;  // lattice node the partial path stands on; null once replaced
  BckSyntNode* synt;    // trie node of the words read so far (backward)
  BckNoeud* next;       // next node of the same point list, or next free node
  BckNoeud*
      parent;  // the node this one extends (one step nearer the end); null for the initial node
  VitBckNode* step;  // lattice alternative taken from the parent; null for the initial node
  uint32_t atStart;  // 1 when its lattice node begins the utterance (set at creation)
  int32_t num;       // syntactic number of synt (the recombination key, read on every walk)
};

struct BckA {
  uint32_t nbEmptyTrans;  // a step below this transition index goes through the layer
  uint32_t openCapacity;  // clamp(solutions x 100, 1000, 25000); also the growth step
  Heap* open;             // open list; kept across searches
  uint32_t maxNodes;      // most search nodes one search may allocate
  uint32_t blockSize;     // nodes per block (1000)
  uint32_t nbFree;        // free nodes
  uint32_t nbAlloc;       // nodes allocated (in use = allocated - free)
  BckNoeud* freeList;     // linked through next; taken before the fresh nodes
  BckNoeud*
      blocks;  // blocks of size + 1 records; the first links (next) and holds the size (atStart)
  // Free nodes not yet handed out in this search: from node freshNext of
  // freshBlock on, then every block after it.
  BckNoeud* freshBlock;
  uint32_t freshNext;
  BckNoeud** points;        // point lists: one per lattice point id, then the shared start list
  uint32_t pointsCapacity;  // heads allocated in points
  // Point lists made non-empty by the search, cleared at its end (a list
  // never empties again, so there are at most as many as nodes allocated).
  uint32_t* touched;
  uint32_t nbTouched;
  uint32_t touchedCapacity;
  uint32_t nbPoints;  // point ids of the current search
  uint32_t nbSolFound;
  uint32_t nbSolAsked;
  int32_t worstScore;        // an extension whose delta is not above it is dropped
  int32_t bestScore;         // the lattice's best total score
  BckSynt* synt;             // syntactic layer; not owned
  uint32_t mode;             // 1 during the supervised first phase, 0 for the exact search
  VitBckNode* extNodes;      // external node base of the lattice
  VitBckNode* ownNodes;      // own node base of the lattice
  uint32_t nbExt;            // external nodes (point ids below it are external)
  BestTrmNode* firstRecord;  // first frame record of the lattice
  // Nodes that rank equal to the node being expanded (the greatest of the
  // open list) wait here instead of the heap, and are taken first: along a
  // path most steps keep the delta of their parent. Kept across searches.
  BckNoeud** ties;
  uint32_t nbTies;
  uint32_t tiesCapacity;
  BckNoeud* current;  // node being expanded
};

// A context remembering the layer and the node limit; null when memory runs
// out. Called by BckSyntInit.
BckA* BckAInit(BckSynt* synt, uint32_t maxNodes);

// Frees the context with its node blocks, open list and point lists; null
// accepted. Returns 0.
int BckAFree(BckA* ctx);

// One search over the lattice result from the trie root `initialState`
// (built by the layer with its best list); supervised 1 makes the
// reference sentence come first.
BckAResult BckACalcul(BckA* ctx, VitBckResult* lattice, BckSyntNode* initialState,
                      uint32_t nbEmptyTrans, uint32_t nbSolutions, uint32_t supervised);

// Steps of the path of solution node `solution`, in time order: trans[i]
// the transition, alignScore[i] the score relative to the best of its frame,
// frames[i] the frame, globalScore[i] the full score (the last three may be
// null). Stores at most max steps and returns the path's length, which may
// exceed max. Valid only while the search runs.
uint32_t BckAGetAlignementTr(BckA* ctx, BckNoeud* solution, uint32_t* trans, uint32_t max,
                             int32_t* alignScore, uint32_t* frames, int32_t* globalScore);

// Transition index of every acoustic step of the solution's path, in time
// order, at most max stored; returns their count (may exceed max).
uint32_t BckAGetAlignement(BckA* ctx, BckNoeud* solution, uint32_t* out, uint32_t max);

// Orderings of the open list (1 or more: a above b). CompareNoeud: by delta.
// CompareNoeudAppr: the reference chain first (numbers 0 and below, not
// stranded at the start), then stranded nodes, then the rest; by delta
// inside a class.
int CompareNoeud(void* a, void* b);
int CompareNoeudAppr(void* a, void* b);
