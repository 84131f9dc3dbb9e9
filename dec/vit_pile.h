// Word-history tree ("pile") of the Viterbi decoder: each element is one word
// with a link to the element of the word before it, so paths that share a
// beginning share elements and an active entry needs only the index of its
// last element.
//
// With extension records the tree also knows each element's children and
// which elements are still reachable from an active entry (alive), which
// allows the periodic purge of dead branches and the search for the prefix
// that every active path shares.
//
// Element indices are unsigned; -1 (all bits set) means none. Frame marks are
// twice the frame number: an element an active entry points to in frame f is
// marked 2f, its ancestors get 2f - 1 at a purge.
#pragma once

#include <cstdint>
#include <cstdio>

struct VitHlst;
struct VitFwdNode;

constexpr uint32_t kVitPileNone = 0xFFFFFFFFu;

struct VitPileElem {
  uint32_t word;    // word value as pushed, 0 for the root, -1 for a freed element
  uint32_t parent;  // element of the previous word, -1 for the root
  int32_t score;    // full path score at the end of the word (word-bits mask only)
};

struct VitPileExt {
  uint32_t child;    // first child, -1 none
  uint32_t sibling;  // next child of the same parent, -1 none
  int32_t alive;     // frame mark at which the element was last alive
  uint32_t next;     // next element of the used or free list, -1 at the end
};

struct VitPile {
  uint32_t capacity;         // elements allocated
  uint32_t maxCapacity;      // growth limit; -1 = no limit
  uint32_t ok;               // 1 while every word pushed has been recorded
  uint32_t withExt;          // 1 when extension records exist
  uint32_t nextFree;         // without extension records: next element to take
  VitPileElem* elems;        // owned
  VitPileExt* exts;          // parallel to elems; null without extension; owned
  uint32_t root;             // root element (0 after emptying)
  uint32_t usedHead;         // used list, newest first; -1 = empty
  uint32_t freeHead;         // free list; -1 = empty
  uint32_t LastSureDecod;    // deepest element known to be shared by all active paths
  VitFwdNode* FutureDecod;   // forward node of the words forced after a complete decoding
  uint32_t lastPurge;        // frame mark of the last purge
  uint32_t purgePeriod;      // 2 x purge period in frames; -1 = forced purges only
  VitFwdNode** FwdSyntFact;  // per-state forward nodes; not owned; null unless set
  uint32_t frameMark;        // 2 x the current frame number
};

// Creates a pile of `initial` elements (at least 1) that may grow up to
// `maximum` (-1 = no limit); null when initial > maximum or memory runs out.
// It must be emptied (VitPileInitFree(pile, 0)) before use.
VitPile* VitPileAllocExt(uint32_t initial, uint32_t maximum, uint32_t withExt);

// Frees the arrays and the record; null accepted. Returns 0.
int VitPileFree(VitPile* pile);

// from = 0: empties the pile (element 0 becomes the root). from > 0: chains
// the extension records from .. capacity - 1 as the free list (after a growth).
void VitPileInitFree(VitPile* pile, uint32_t from);

// Makes room for one element, growing (doubling) when needed. 1 when there is
// room; 0 when the pile has failed or cannot grow (ok becomes 0).
int VitPileChkAlloc(VitPile* pile);

// ok: 1 while every word pushed has been recorded.
uint32_t VitPileIsOk(const VitPile* pile);

// Index of the element for (word, parent): the hint, the parent's first child
// or that child's sibling when one of them matches, else a new element. The
// caller has made room with VitPileChkAlloc.
uint32_t VitPileInsertElem(VitPile* pile, uint32_t word, uint32_t parent, uint32_t hint);

// With extension records: marks the element directly alive in this frame.
inline void VitPileUpdateElem(VitPile* pile, uint32_t elem) {
  if (pile->withExt) pile->exts[elem].alive = static_cast<int32_t>(pile->frameMark);
}

// Sets the element's score (full path score at the end of its word).
void VitPileSetElemScore(VitPile* pile, uint32_t elem, int32_t score);

// frameMark = 2 x frame.
void VitPileChgNbFrame(VitPile* pile, uint32_t frame);

// Number of words of the path ending at elem (0 for -1 or the root); fills
// words, when given, oldest word first.
uint32_t VitPileGetNbMots(const VitPile* pile, uint32_t elem, uint32_t* words);

// The same, also filling the word-end scores when scores is given.
uint32_t VitPileGetNbMotsScore(const VitPile* pile, uint32_t elem, uint32_t* words,
                               int32_t* scores);

// Frees the dead elements when a purge is due (or forced): at most once per
// frame, and unforced only every purgePeriod / 2 frames. Needs extension records.
void VitPilePurgeElem(VitPile* pile, uint32_t force);

// Advances LastSureDecod down the branch that every active path shares and
// returns the number of elements newly decided. *complete is 1 when every
// active path has the same history and the forward tables force the same
// continuation from every active state (FutureDecod is then that node).
int32_t VitPileFindCommonElem(VitHlst* h, VitPile* pile, uint32_t* complete, uint32_t force);

// LastSureDecod (the last element every active path shares; kVitPileNone
// when the pile holds none) and FutureDecod (null when none; not owned).
uint32_t VitPileGetLastSureDecod(const VitPile* pile);
VitFwdNode* VitPileGetFutureDecod(const VitPile* pile);

// Prints the live subtree of elem, names indexed by word. 0 when a print
// failed, else 1. Diagnostic.
int VitPileDumpAliveElem(const VitPile* pile, char** names, FILE* out, uint32_t elem,
                         uint32_t depth);

// Decoder accessors of its pile.
uint32_t VitHlstGetPileSizeMax(const VitHlst* h);   // capacity
uint32_t VitHlstGetPileSizeUsed(const VitHlst* h);  // nextFree (0 with extension records)
// -1: forced purges only; otherwise a purge every `frames` frames (0 taken as 1).
void VitHlstSetPileFreqPurge(VitHlst* h, int32_t frames);
int32_t VitHlstGetPileFreqPurge(const VitHlst* h);
// Per-state forward nodes for the complete-decoding test (not owned).
void VitHlstSetFwdSyntFact(VitHlst* h, VitFwdNode** table);
