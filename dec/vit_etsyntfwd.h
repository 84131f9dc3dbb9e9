// Precompiled forward tracking: for every state of the model, whether every
// way from it to a final state carries the same words, and if so that word
// sequence as a chain of shared forward nodes. Used for the early end of
// decoding: when every active path has the same history and every active
// state the same forward node, the words still to come are known.
#pragma once

#include <cstdint>

struct MkvDsc;
struct SrtLi;

// One state whose empty transitions are being handled, with the next one to
// take (work stack of the construction); internal.
struct VitEtSyntFwdPending;

// Forward node: its word, then the node of the words that follow. A chain
// ends at the final root (node 1); node 0 stands for "undetermined".
struct VitFwdNode {
  VitFwdNode* next;  // null for the two reserved nodes
  uint32_t word;
};

struct VitEtSyntFwd {
  VitFwdNode** fwdNode;    // per state: its node; node 0 until known; null = ambiguous; owned
  MkvDsc* mkvDsc;          // the model; not owned
  uint32_t maxNodes;       // 2 + the empty transitions that carry a word
  uint32_t nbNodes;        // nodes in use, the two reserved ones included
  VitFwdNode* nodes;       // node 0 undetermined, node 1 final root, then real nodes; owned
  uint32_t nbChanges;      // changes made by the current pass
  uint32_t nbStates;       // the model's states
  uint32_t nbPreComputed;  // states whose node is not null
  SrtLi* sortedNodes;      // the final root and every real node, ordered by CmpFwd; owned
  // Work stack of the empty transitions, nbStates entries (the states handled
  // again at once are ever lower, so it never holds more); owned.
  VitEtSyntFwdPending* pending;
};

// Builds the table for the `count` final states (count 0: the model's final
// state nbStates - 1 alone); null when memory runs out.
VitEtSyntFwd* VitEtSyntFwdGet(MkvDsc* mkv, uint32_t count, const uint32_t* finalStates);

// The record with fwdNode, nodes (zeroed), sortedNodes and the work stack;
// null when memory runs out.
VitEtSyntFwd* VitEtSyntFwdAllocMemory(MkvDsc* mkv);

// Frees the table; null accepted. Returns null.
VitEtSyntFwd* VitEtSyntFwdFreeMemory(VitEtSyntFwd* fw);

VitFwdNode** VitEtSyntFwdGetEtBack(const VitEtSyntFwd* fw);       // fwdNode; null for null
uint32_t VitEtSyntFwdGetMaxHash(const VitEtSyntFwd* fw);          // nbNodes; 0 for null
uint32_t VitEtSyntFwdGetEtatsPreCompute(const VitEtSyntFwd* fw);  // nbPreComputed; 0 for null

// One backward pass over the states (last to first).
void VitEtSyntFwdViterbiTransAcous(VitEtSyntFwd* fw);

// The empty transitions of one state.
void VitEtSyntFwdViterbiTransVidesEtat(VitEtSyntFwd* fw, uint32_t state);

// Order of forward nodes (pointers to VitFwdNode): by word, then by the
// position of their next node in the node table.
int32_t CmpFwd(const void* a, const void* b);
