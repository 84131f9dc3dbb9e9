// Precompiled back tracking: for every state of the model, whether all the
// ways of reaching it from the start of a record carry the same word
// history, and if so that history, built once as a chain of nodes. The
// back-track lattice then records no node for such a state: the state's
// precomputed (external) node serves as its back pointer, with a negative
// node number.
#pragma once

#include <cstdint>

#include "dec/vit_hlst_bck.h"

struct MkvDsc;

// A node of the table has the layout of a lattice node. While the table is
// built its words mean: nextAlt = next child of the same parent, prev =
// parent node (2, the root, for the first word), score 0, transIdx = the
// empty transition that made the node, pointId = first child (0 = none).
// Once built, node j is a lattice node {0, parent - nbNodes (0 for the
// reserved nodes), 0, transIdx, j}.
using VitEtSyntNode = VitBckNode;

struct VitEtSynt {
  int32_t* etBack;         // per state: its code while building, its external node (or 0) after
  MkvDsc* mkvDsc;          // the model; not owned
  uint32_t maxNodes;       // size of the node table
  uint32_t nbNodes;        // nodes in use, the three reserved ones included
  VitEtSyntNode* nodes;    // node table; owned
  uint32_t nbChanges;      // codes changed by the current pass
  uint32_t nbStates;       // the model's states
  uint32_t nbPreComputed;  // states whose final code is not 0
};

// Codes of a state while building: 1 unreached, 2 the root (state 0 at the
// start), 0 reached with different word histories, n >= 3 reached always
// with the history ending at node n. Reserved nodes: 0 none, 1 unreached,
// 2 root.

// Builds the table for the model, the decoder starting from state 0 and the
// `count` initial states (entry states of syntactic classes). Null when
// memory runs out.
VitEtSynt* VitEtSyntGet(MkvDsc* mkv, uint32_t count, const uint32_t* initStates);

// The record with etBack (nbStates codes) and nodes (3 + the empty
// transitions that carry a word or leave state 0), all zeroed; null when
// memory runs out (nothing left allocated).
VitEtSynt* VitEtSyntAllocMemory(MkvDsc* mkv);

// Frees the table; null accepted. Returns null.
VitEtSynt* VitEtSyntFreeMemory(VitEtSynt* es);

// Per-state external nodes (0 = none); null for null.
int32_t* VitEtSyntGetEtBack(const VitEtSynt* es);

// Base of the external nodes: just past node nbNodes - 1, so that node j has
// the external number j - nbNodes. Null for null.
VitBckNode* VitEtSyntGetPtBack(const VitEtSynt* es);

// nbNodes; 0 for null.
uint32_t VitEtSyntGetMaxHash(const VitEtSynt* es);

// nbPreComputed; 0 for null.
uint32_t VitEtSyntGetEtatsPreCompute(const VitEtSynt* es);

// One propagation pass over the states (first to last): acoustic
// transitions keep the history, then the empty transitions of each state.
void VitEtSyntViterbiTransAcous(VitEtSynt* es);

// Propagation along the empty transitions of one state (states already
// passed in this pass whose code changes are expanded again at once).
void VitEtSyntViterbiTransVidesEtat(VitEtSynt* es, uint32_t state);
