#include "dec/vit_etsynt.h"

#include <cstdlib>
#include <vector>

#include "dec/internal/mkv_alloc.h"
#include "dec/mkv_dsc.h"

namespace {

constexpr int32_t kAmbiguous = 0;
constexpr int32_t kUnreached = 1;
constexpr int32_t kRoot = 2;
constexpr uint32_t kReserved = 3;

// The code of state d takes v (always a change of the code).
void SetCode(VitEtSynt* es, uint32_t d, int32_t v) {
  es->etBack[d] = v;
  es->nbChanges += 1;
}

// Room for one more node. The table is sized for every transition that can
// make a node; a model with transitions back into state 0 can need more, and
// the table then doubles.
bool NodeRoom(VitEtSynt* es) {
  if (es->nbNodes < es->maxNodes) return true;
  const uint32_t size = es->maxNodes * 2;
  auto* grown = static_cast<VitEtSyntNode*>(std::realloc(es->nodes, size * sizeof(VitEtSyntNode)));
  if (grown == nullptr) return false;
  for (uint32_t j = es->maxNodes; j < size; ++j) grown[j] = {};
  es->nodes = grown;
  es->maxNodes = size;
  return true;
}

// New node for transition t after node `parent`, as the parent's first
// child. 0 when no room is left: the caller then takes the state as
// ambiguous, for which the lattice records its own nodes.
int32_t NewNode(VitEtSynt* es, int32_t parent, uint32_t t) {
  if (!NodeRoom(es)) return kAmbiguous;
  const auto k = static_cast<int32_t>(es->nbNodes++);
  VitEtSyntNode& p = es->nodes[parent];
  es->nodes[k] = {static_cast<int32_t>(p.pointId), parent, 0, t, 0};
  p.pointId = static_cast<uint32_t>(k);
  return k;
}

// Child of node c made by a transition that carries word w, 0 when none.
int32_t FindChild(const VitEtSynt* es, int32_t c, uint32_t w) {
  const MkvTrans* trans = es->mkvDsc->trans;
  for (auto k = static_cast<int32_t>(es->nodes[c].pointId); k != 0; k = es->nodes[k].nextAlt) {
    if (trans[es->nodes[k].transIdx].label == w) return k;
  }
  return 0;
}

// One empty transition t of a state whose code is c, into state d.
void EmptyTrans(VitEtSynt* es, int32_t c, uint32_t t) {
  const MkvTrans& tr = es->mkvDsc->trans[t];
  const uint32_t d = tr.toState;
  const uint32_t w = tr.label;
  const int32_t cd = es->etBack[d];
  if (cd == kUnreached) {
    if (c == kAmbiguous) {
      SetCode(es, d, kAmbiguous);
    } else if (c == kRoot) {
      SetCode(es, d, NewNode(es, kRoot, t));
    } else if (w == 0) {
      SetCode(es, d, c);
    } else {
      int32_t k = FindChild(es, c, w);
      SetCode(es, d, k != 0 ? k : NewNode(es, c, t));
    }
    return;
  }
  if (cd == kAmbiguous) return;
  if (c == kAmbiguous) {
    SetCode(es, d, kAmbiguous);
  } else if (w == 0) {
    if (cd != c) SetCode(es, d, kAmbiguous);
  } else {
    const VitEtSyntNode& n = es->nodes[cd];
    if (n.prev != c || es->mkvDsc->trans[n.transIdx].label != w) SetCode(es, d, kAmbiguous);
  }
}

// One pending expansion of the empty transitions of a state.
struct Pending {
  uint32_t state;
  int32_t code;  // the state's code when its expansion began
  uint32_t tr;   // next transition
  uint32_t end;
};

Pending Begin(const VitEtSynt* es, uint32_t s) {
  const MkvEtat& st = es->mkvDsc->states[s];
  return {s, es->etBack[s], st.firstEmptyTr, st.firstEmptyTr + st.nbEmptyTr};
}

}  // namespace

VitEtSynt* VitEtSyntAllocMemory(MkvDsc* mkv) {
  if (mkv == nullptr) return nullptr;
  auto* es = static_cast<VitEtSynt*>(std::calloc(1, sizeof(VitEtSynt)));
  if (es == nullptr) return nullptr;
  es->mkvDsc = mkv;
  uint32_t count = kReserved;
  for (uint32_t t = 0; t < mkv->nbEmptyTrans; ++t) {
    if (mkv->trans[t].label != 0 || mkv->trans[t].fromState == 0) ++count;
  }
  es->maxNodes = count;
  es->etBack = MkvCalloc<int32_t>(mkv->nbStates);
  es->nodes = static_cast<VitEtSyntNode*>(std::calloc(count, sizeof(VitEtSyntNode)));
  if (es->etBack == nullptr || es->nodes == nullptr) return VitEtSyntFreeMemory(es);
  return es;
}

VitEtSynt* VitEtSyntFreeMemory(VitEtSynt* es) {
  if (es == nullptr) return nullptr;
  std::free(es->etBack);
  std::free(es->nodes);
  std::free(es);
  return nullptr;
}

VitEtSynt* VitEtSyntGet(MkvDsc* mkv, uint32_t count, const uint32_t* initStates) {
  VitEtSynt* es = VitEtSyntAllocMemory(mkv);
  if (es == nullptr) return nullptr;
  const uint32_t n = mkv->nbStates;
  es->nbStates = n;
  es->nbNodes = kReserved;
  if (n == 0) return es;
  for (uint32_t s = 0; s < n; ++s) es->etBack[s] = kUnreached;
  es->etBack[0] = kRoot;
  VitEtSyntViterbiTransVidesEtat(es, 0);

  // With initial states, the class entry states that are not initial
  // states are forgotten (taken as unreached); the initial states keep what
  // state 0 gave them.
  if (count != 0) {
    std::vector<uint8_t> initial(n, 0);
    for (uint32_t i = 0; i < count; ++i) {
      if (initStates[i] < n) initial[initStates[i]] = 1;
    }
    for (uint32_t c = 0; c < mkv->nbClasses; ++c) {
      const uint32_t e = mkv->classes[c].entryState;
      if (e < n && !initial[e]) es->etBack[e] = kUnreached;
    }
  }
  // State 0 takes no further part, though the first frame takes its
  // acoustic transitions: the states they reach are recorded as usual.
  const MkvEtat& s0 = mkv->states[0];
  for (uint32_t t = s0.firstAcousTr; t < s0.firstAcousTr + s0.nbAcousTr; ++t) {
    SetCode(es, mkv->trans[t].toState, kAmbiguous);
  }
  es->etBack[0] = kUnreached;

  do {
    VitEtSyntViterbiTransAcous(es);
  } while (es->nbChanges != 0);

  // The final state keeps its own nodes: the lattice's end node then holds
  // the path's score (an external node has none).
  es->etBack[n - 1] = kAmbiguous;

  const auto nb = static_cast<int32_t>(es->nbNodes);
  for (uint32_t j = 0; j < es->nbNodes; ++j) {
    VitEtSyntNode& node = es->nodes[j];
    node.nextAlt = 0;
    node.pointId = j;
    node.score = 0;
    if (node.prev != 0) node.prev -= nb;
  }
  es->nbPreComputed = 0;
  for (uint32_t s = 0; s < n; ++s) {
    if (es->etBack[s] == kAmbiguous) continue;
    es->nbPreComputed += 1;
    es->etBack[s] -= nb;
  }
  return es;
}

void VitEtSyntViterbiTransAcous(VitEtSynt* es) {
  es->nbChanges = 0;
  const MkvDsc* mkv = es->mkvDsc;
  for (uint32_t s = 0; s < es->nbStates; ++s) {
    const int32_t c = es->etBack[s];
    if (c == kUnreached) continue;
    const MkvEtat& st = mkv->states[s];
    for (uint32_t t = st.firstAcousTr; t < st.firstAcousTr + st.nbAcousTr; ++t) {
      const uint32_t d = mkv->trans[t].toState;
      const int32_t cd = es->etBack[d];
      if (cd == kUnreached) {
        SetCode(es, d, c);
      } else if (cd != kAmbiguous && (c == kAmbiguous || cd != c)) {
        SetCode(es, d, kAmbiguous);
      }
    }
    VitEtSyntViterbiTransVidesEtat(es, s);
  }
}

// The re-expansion of states met earlier in the pass runs on an explicit
// stack: a chain of backward empty transitions can be as long as the model.
void VitEtSyntViterbiTransVidesEtat(VitEtSynt* es, uint32_t state) {
  const MkvDsc* mkv = es->mkvDsc;
  std::vector<Pending> stack;
  stack.push_back(Begin(es, state));
  while (!stack.empty()) {
    Pending& f = stack.back();
    if (f.tr == f.end) {
      stack.pop_back();
      continue;
    }
    const uint32_t t = f.tr++;
    const uint32_t s = f.state;
    const int32_t c = f.code;
    const uint32_t d = mkv->trans[t].toState;
    const int32_t cd = es->etBack[d];
    EmptyTrans(es, c, t);
    // d already had a node: expand it again at once when the pass has
    // already passed it.
    if (cd != kUnreached && cd != kAmbiguous && d < s) stack.push_back(Begin(es, d));
  }
}

int32_t* VitEtSyntGetEtBack(const VitEtSynt* es) { return es == nullptr ? nullptr : es->etBack; }

VitBckNode* VitEtSyntGetPtBack(const VitEtSynt* es) {
  return es == nullptr ? nullptr : es->nodes + es->nbNodes;
}

uint32_t VitEtSyntGetMaxHash(const VitEtSynt* es) { return es == nullptr ? 0 : es->nbNodes; }

uint32_t VitEtSyntGetEtatsPreCompute(const VitEtSynt* es) {
  return es == nullptr ? 0 : es->nbPreComputed;
}
