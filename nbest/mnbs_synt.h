// Word level of the N-best backward search.
//
// The search proper (BckA, mnbs_bck.h) walks the back-track lattice from the
// end of the utterance; at every step whose transition may carry a word it
// asks this layer for the next syntactic state, and at every complete path
// whether the path is an acceptable sentence, which it then hands over as a
// solution. This layer maps transitions to words through the driver's
// per-transition word table (word 0: no word), keeps a trie of the word
// sequences read so far (backward from the end; its node numbers are the
// search's recombination key), optionally consults an external syntax
// through two callbacks, and without one keeps the best delta scores of up
// to N distinct trie leaves, publishing the worst of them to the search as
// its pruning threshold. In supervised mode the reference sentence is put
// into the trie first (numbers -R .. 0), so that it comes out first.
//
// Scores are delta scores: 0 for the best path of the utterance, negative
// for the others.
#pragma once

#include <cstdint>

struct BckA;
struct BckNoeud;
struct VitBckResult;

// Syntactic state after a word (the user pointer is the one given to
// BckSyntCalcul): null when the word is refused there. Called with
// (user, null, 0) for the initial state of a search.
typedef void* (*BckSyntAddWordCB)(void* user, void* state, uint32_t word);
// Non-zero when the state ends a complete sentence.
typedef int (*BckSyntIsSolOkCB)(void* user, void* state);

// The solution record that the layer fills for each solution and the driver
// prints.
struct MkvNbSol {
  int32_t number;       // 0-based number of the solution; -1 when none recorded yet
  int32_t capacity;     // room of the word array
  int32_t nbWords;      // words; minus the capacity when the solution had more
  uint32_t* words;      // word numbers, time order; not owned
  int32_t score;        // normalised score of the solution
  int32_t bckNodes;     // N-best search nodes in use when the solution was found
  int32_t scoreOffset;  // decoder's per-frame constant sum (set by the driver)
};

// The record to fill for the next solution, or null to end the search.
typedef MkvNbSol* (*BckSyntNewSolCB)(void* user, MkvNbSol* sol, int isReference);

// A word sequence as word numbers (the reference sentence of supervised
// decoding). The array belongs to whoever built the sequence.
struct SeqWord {
  int32_t nbWords;  // words; on entry to BckSyntGetSeqMots, the room of words
  uint32_t* words;
};

// A node of the word-sequence trie. Read from a node up to the root, the
// words are in time order (the node nearest the root holds the last word).
struct BckSyntNode {
  uint32_t word;         // word added by this node; 0 for the root
  int32_t num;           // unique within a search: reference chain -R .. 0, others 1, 2, ...
  BckSyntNode* parent;   // the sequence without this node's word; null for the root
  BckSyntNode* child;    // first child; also the free-list link
  BckSyntNode* sibling;  // next child of the same parent
  void* state;           // syntax callback's state, or (without syntax) the best entry owned
};

// Entry of the best list (without external syntax).
struct BckSyntBest {
  int32_t score;       // delta score of the leaf owning the entry; the bound when none
  BckSyntNode* owner;  // leaf owning the entry, or null
  BckSyntBest* prev;
  BckSyntBest* next;
};

// One solution found by the current search.
struct BckSyntSol {
  BckNoeud* node;        // search node at the start of the utterance
  BckSyntNode* synt;     // trie node of the word sequence
  uint32_t nbBckNodes;   // search nodes in use when found
  uint32_t nbSyntNodes;  // trie nodes in use when found
};

// Result of one search, returned by value.
struct BckAResult {
  int32_t bestScore;     // the lattice's best total score
  int32_t depth;         // minus the delta of the last live node taken from the open list
  uint32_t nbSolutions;  // solutions found
  uint32_t nbNodes;      // search nodes in use at the end
};

struct BckSynt {
  void* user;                 // first argument of every callback; set by each search
  BckA* bckA;                 // search context; owned
  uint32_t nbSolAsked;        // solutions asked
  uint32_t nbSolFound;        // solutions found; 0 outside a search
  BckSyntBest bestHead;       // only its next link is used: the first entry
  BckSyntBest* best;          // nbSolAsked + 1 entries; the last one is the end marker; owned
  BckSyntAddWordCB addWord;   // syntax callback, or null
  BckSyntIsSolOkCB isSolOk;   // sentence-test callback, or null
  BckSyntNewSolCB newSol;     // new-solution callback
  MkvNbSol* sol;              // record of the next solution; not owned
  BckSyntSol* sols;           // nbSolAsked entries; owned
  int32_t* worstScore;        // the search's worst score, or null
  int32_t deltaMax;           // largest loss of score per frame
  int32_t deltaBound;         // -(deltaMax x frames), clamped to the search's initial worst
  uint32_t blockSize;         // trie nodes per block
  uint32_t nbFree;            // free trie nodes
  int32_t nextNum;            // next trie number
  BckSyntNode* freeList;      // free trie nodes, linked through child
  BckSyntNode* blocks;        // trie blocks: blockSize + 1 nodes, the first one links (child)
  BckSyntNode* root;          // trie root of the current search
  uint32_t* refWords;         // reference words of the current search, or null; not owned
  uint32_t nbRefWords;        // reference word count
  uint32_t nbEmptyTrans;      // the model's empty transitions
  const uint32_t* transWord;  // word of each transition (0 for none); not owned
  uint32_t bestCapacity;      // entries allocated in best (kept across searches)
  uint32_t solsCapacity;      // entries allocated in sols (kept across searches)
  uint32_t blocksNodeSize;    // block size of the blocks held (kept across searches)
};

// The layer with its callbacks (addWord and isSolOk null without external
// syntax) and a search context whose searches allocate at most maxNodes
// search nodes. Null when memory runs out (nothing left allocated).
BckSynt* BckSyntInit(BckSyntAddWordCB addWord, BckSyntIsSolOkCB isSolOk, BckSyntNewSolCB newSol,
                     uint32_t maxNodes);

// Frees the layer and everything it owns; null accepted. Returns 0.
int BckSyntFree(BckSynt* bs);

// Largest loss of score per frame of a solution (536870 at creation).
void BckSyntSetDeltaScoreMax(BckSynt* bs, int32_t deltaMax);

// One N-best search over the lattice result: calls newSol once per solution
// during the call, with `sol` as the first record. transWord gives the word
// of every transition below nbEmptyTrans. With a reference and supervised 1
// the reference comes first (or no solution at all). All zero when no
// search could run.
BckAResult BckSyntCalcul(BckSynt* bs, void* user, VitBckResult* lattice, uint32_t nbEmptyTrans,
                         const uint32_t* transWord, uint32_t nbSolutions, SeqWord* reference,
                         uint32_t supervised, MkvNbSol* sol);

// Alignment of solution i (see BckAGetAlignementTr); 0 when i is not a
// solution of the running search. Only from inside the new-solution callback.
uint32_t BckSyntGetAlignementTr(BckSynt* bs, uint32_t i, uint32_t* trans, uint32_t max,
                                int32_t* alignScore, uint32_t* frames, int32_t* globalScore);

// Acoustic transitions of solution i (see BckAGetAlignement), at most max
// stored; returns their count, 0 for a bad i.
uint32_t BckSyntGetAlignement(BckSynt* bs, uint32_t i, uint32_t* out, uint32_t max);

// Words of solution i in time order into seq (nbWords is the room on
// entry). 1 when they fit; 0 for a bad i (nbWords 0) or when the room runs
// out (nbWords left at the room).
int BckSyntGetSeqMots(BckSynt* bs, uint32_t i, SeqWord* seq);

// Calls of the search.
// State after transition t from node: the node itself when t carries no
// word; null when the syntax refuses the word or memory runs out.
BckSyntNode* BckSyntAddTr(BckSynt* bs, BckSyntNode* node, uint32_t t, int32_t delta);
int32_t BckSyntGetNum(const BckSyntNode* node);
// 1 when the node ends an acceptable sentence (always without syntax).
int BckSyntIsSolOk(BckSynt* bs, BckSyntNode* node);
// Records a solution (search node at the start, trie node, normalised score,
// search nodes in use) and calls the new-solution callback: 1, or 0 when
// it returned null.
int BckSyntAddNewSol(BckSynt* bs, BckNoeud* searchNode, BckSyntNode* node, int32_t score,
                     uint32_t nodesInUse);
// The search's worst score (raised to the delta bound), or null.
void BckSyntSetPtPireScore(BckSynt* bs, int32_t* worst);

// The word the node added.
uint32_t BckSyntGetLastIndName(const BckSyntNode* node);
