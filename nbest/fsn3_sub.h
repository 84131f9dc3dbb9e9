// fsn: the external syntax network. The sentences of a ".seq" file are kept
// as a deterministic trie of reversed sentences (the root stands for the end
// of a sentence), so that a search reading words backward from the end of an
// utterance steps through it word by word.
//
// Network words are units. After loading, fsn_prepvoc maps every model word
// to a unit: through a "#corresp" line, else the unit of the same name; a
// model word with no unit is forbidden, one mapped to the empty unit (unit 0)
// is transparent: accepted anywhere without moving in the network.
//
// Life cycle: fsn_alloc (allocated) -> fsn_load (loaded) -> fsn_prepvoc
// (mapped, read-only from then on) -> fsn_free.
//
// Nodes are FsnNode pointers that stay valid until fsn_free; the search uses
// them as its opaque syntactic states. Error texts go into the caller's
// buffer when one is given (null accepted), cut to FSN_ERROR_TEXT_SIZE bytes;
// progress lines and warnings go to standard error.
#pragma once

#include <cstdint>

struct Isst;
struct FSA;

// Bytes a caller's error buffer holds at least; longer messages are cut.
inline constexpr int FSN_ERROR_TEXT_SIZE = 2048;

// Node id in the low 31 bits (root 0, then 1, 2, ... in creation order),
// FSN_LEAF set when a sentence ends at this node.
struct FsnNode {
  uint32_t word;
};
inline constexpr uint32_t FSN_LEAF = 0x80000000u;

// Arc of the trie, found through the arc heads by hnet(source, unit).
struct FsnArc {
  FsnArc* next;     // next arc of the same hash chain
  uint32_t source;  // source node id, without the leaf flag
  uint32_t unit;
  FsnNode* target;
};

// One "#corresp" line.
struct FsnCorresp {
  FsnCorresp* next;
  uint32_t word;  // index in the correspondence-word store
  uint32_t unit;
};

inline constexpr int FSN_ARC_BITS = 20;  // 2^20 arc heads

struct fsn {
  Isst* units;          // unit names; the empty unit is unit 0. Gone once mapped
  Isst* corrWords;      // model words named in correspondences; null once mapped
  int32_t* map;         // per model word: unit > 0, 0 transparent, < 0 forbidden
  int32_t nbWords;      // model words of the map, 0 before mapping
  FsnCorresp* corresp;  // correspondences, newest first
  FSA* corrAlloc;       // FsnCorresp records
  FSA* nodeAlloc;       // FsnNode records
  FSA* arcAlloc;        // FsnArc records
  FsnArc** arcs;        // 2^FSN_ARC_BITS chain heads
  uint32_t nbNodes;     // node ids given so far
  FsnNode* root;        // null until a load succeeds
};

// A new empty network; null on failure ("Memory!" or "memory" in errbuf).
fsn* fsn_alloc(char* errbuf);
// Frees the network and all it holds; null accepted. Returns 0.
int fsn_free(fsn* net);
// Reads the ".seq" file at path into the trie: 0, or -1 with the message in
// errbuf. On success writes "(loaded %d corresp, %d nodes)\n" on standard
// error.
int fsn_load(fsn* net, const char* path, char* errbuf);
// Maps model word i (0 .. nWords-1, named names[i], null allowed) to its
// unit, then drops the load-time stores: 0, or -1 with the message in errbuf.
int fsn_prepvoc(fsn* net, int32_t nWords, const char* const* names, char* errbuf);
// The root (the state of the empty sentence), or null before a successful
// load.
FsnNode* fsn_root(fsn* net, char* errbuf);
// The node reached by reading model word `word` from node; node itself for a
// transparent word; null when the word is refused there. errbuf is not
// written (accepted for callers that pass one).
FsnNode* fsn_decode(fsn* net, FsnNode* node, int32_t word, char* errbuf = nullptr);
// 1 when a sentence ends at node, 0 when not, -1 for no node.
int fsn_isleaf(fsn* net, FsnNode* node, char* errbuf);
