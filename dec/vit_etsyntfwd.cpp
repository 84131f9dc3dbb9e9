/*
 * Works out, for each state, the one word sequence that leads from it to a final state, by passing
 * values backward over the transitions until a pass changes nothing. A state starts undetermined,
 * may take a node, and may end as ambiguous; it never goes back, so the passes come to an end.
 * Equal sequences share one node through the sorted list, which lets the code compare whole
 * sequences by comparing pointers. Each pass handles a state's acoustic transitions first, then
 * its empty ones, where words are added.
 */
#include "dec/vit_etsyntfwd.h"

#include <cstdlib>

#include "dec/internal/mkv_alloc.h"
#include "dec/mkv_dsc.h"
#include "dec/sortlist.h"

struct VitEtSyntFwdPending {
  uint32_t state;
  uint32_t tr;
};

namespace {

VitFwdNode* Undetermined(const VitEtSyntFwd* fw) { return &fw->nodes[0]; }

// f takes the value v; counts a change when it differs.
void Assign(VitEtSyntFwd* fw, VitFwdNode*& f, VitFwdNode* v) {
  // An equal value must not count as a change, or the loop in VitEtSyntFwdGet would not stop.
  if (f == v) return;
  f = v;
  fw->nbChanges += 1;
}

// Node {next g, word w}: an equal existing node, or a new one.
VitFwdNode* PrefixNode(VitEtSyntFwd* fw, VitFwdNode* g, uint32_t w) {
  if (fw->nbNodes >= fw->maxNodes) return nullptr;  // cannot happen: one node per word transition
  // The candidate is built in the next unused slot. If an equal node exists, nbNodes stays put and
  // the next candidate overwrites the slot. Once inserted, a node must not change, because the
  // list holds a pointer to it and orders by its fields.
  VitFwdNode* cand = &fw->nodes[fw->nbNodes];
  cand->next = g;
  cand->word = w;
  if (const void* found = SrtLiFind(fw->sortedNodes, cand)) {
    return static_cast<VitFwdNode*>(const_cast<void*>(found));
  }
  if (SrtLiInsert(fw->sortedNodes, cand) != 0) return nullptr;
  fw->nbNodes += 1;
  return cand;
}

// Handles empty transition t of state s; answers true when d's empty
// transitions must be handled again at once (d visited earlier in the pass).
bool EmptyTrans(VitEtSyntFwd* fw, uint32_t s, const MkvTrans& t) {
  VitFwdNode*& f = fw->fwdNode[s];
  VitFwdNode* g = fw->fwdNode[t.toState];
  const uint32_t w = t.label;
  // Ambiguity is final: no later transition can give the state a node again.
  if (f == nullptr) return false;
  if (f == Undetermined(fw)) {
    if (g == nullptr) {
      Assign(fw, f, nullptr);
    } else if (w == 0) {
      Assign(fw, f, g);
    } else {
      Assign(fw, f, PrefixNode(fw, g, w));
    }
    return false;
  }
  // The state keeps its node only if this transition yields the same sequence. With f = {next node
  // 1, word 5}, word 5 into a state at node 1 agrees, while word 6 makes f null. A final state
  // with a word transition also becomes null, since node 1 has no next node.
  if (g == nullptr || (w == 0 && g != f) || (w != 0 && (f->next != g || f->word != w))) {
    Assign(fw, f, nullptr);
  }
  return t.toState < s;
}

}  // namespace

// The unsigned difference is read as signed: words 3 and 5 give -2. A null next sorts first.
// Otherwise both next pointers must lie in the same node table, where nodes 2 and 5 give -3.
int32_t CmpFwd(const void* a, const void* b) {
  const auto* x = static_cast<const VitFwdNode*>(a);
  const auto* y = static_cast<const VitFwdNode*>(b);
  if (x->word != y->word) return static_cast<int32_t>(x->word - y->word);
  if (x->next == y->next) return 0;
  if (x->next == nullptr || y->next == nullptr) return x->next == nullptr ? -1 : 1;
  return static_cast<int32_t>(x->next - y->next);
}

VitEtSyntFwd* VitEtSyntFwdAllocMemory(MkvDsc* mkv) {
  auto* fw = static_cast<VitEtSyntFwd*>(std::calloc(1, sizeof(VitEtSyntFwd)));
  if (fw == nullptr) return nullptr;
  fw->mkvDsc = mkv;
  uint32_t words = 0;
  // The empty transitions occupy the front of the transition table, so this range covers them all.
  for (uint32_t t = 0; t < mkv->nbEmptyTrans; ++t) {
    if (mkv->trans[t].label != 0) ++words;
  }
  fw->maxNodes = 2 + words;
  fw->fwdNode = MkvCalloc<VitFwdNode*>(mkv->nbStates);
  fw->nodes = static_cast<VitFwdNode*>(std::calloc(fw->maxNodes, sizeof(VitFwdNode)));
  fw->sortedNodes = SrtLiAlloc(fw->maxNodes, CmpFwd);
  fw->pending = MkvCalloc<VitEtSyntFwdPending>(mkv->nbStates);
  if (fw->fwdNode == nullptr || fw->nodes == nullptr || fw->sortedNodes == nullptr ||
      fw->pending == nullptr) {
    // The record was zeroed, so whichever allocations failed are null and freeing accepts them.
    return VitEtSyntFwdFreeMemory(fw);
  }
  return fw;
}

VitEtSyntFwd* VitEtSyntFwdFreeMemory(VitEtSyntFwd* fw) {
  if (fw == nullptr) return nullptr;
  std::free(static_cast<void*>(fw->fwdNode));
  std::free(fw->nodes);
  SrtLiFree(fw->sortedNodes);
  std::free(fw->pending);
  std::free(fw);
  return nullptr;
}

VitEtSyntFwd* VitEtSyntFwdGet(MkvDsc* mkv, uint32_t count, const uint32_t* finalStates) {
  VitEtSyntFwd* fw = VitEtSyntFwdAllocMemory(mkv);
  if (fw == nullptr) return nullptr;
  fw->nbStates = mkv->nbStates;
  fw->nbNodes = 2;
  SrtLiInsert(fw->sortedNodes, &fw->nodes[1]);
  for (uint32_t s = 0; s < fw->nbStates; ++s) fw->fwdNode[s] = Undetermined(fw);
  if (count == 0) {
    if (fw->nbStates > 0) fw->fwdNode[fw->nbStates - 1] = &fw->nodes[1];
  } else {
    for (uint32_t i = 0; i < count; ++i) {
      // State numbers out of range are ignored, and a repeated one just sets the same node again.
      if (finalStates[i] < fw->nbStates) fw->fwdNode[finalStates[i]] = &fw->nodes[1];
    }
  }
  do {
    VitEtSyntFwdViterbiTransAcous(fw);
  } while (fw->nbChanges != 0);
  fw->nbPreComputed = 0;
  for (uint32_t s = 0; s < fw->nbStates; ++s) {
    // States still at node 0 are counted too, since only null is left out.
    if (fw->fwdNode[s] != nullptr) fw->nbPreComputed += 1;
  }
  return fw;
}

void VitEtSyntFwdViterbiTransAcous(VitEtSyntFwd* fw) {
  const MkvDsc* mkv = fw->mkvDsc;
  fw->nbChanges = 0;
  // Going downward lets a value cross a chain of higher-numbered targets in one pass. The test
  // before the decrement also handles zero states.
  for (uint32_t s = fw->nbStates; s-- > 0;) {
    const MkvEtat& st = mkv->states[s];
    VitFwdNode*& f = fw->fwdNode[s];
    for (uint32_t t = st.firstAcousTr; t < st.firstAcousTr + st.nbAcousTr; ++t) {
      VitFwdNode* g = fw->fwdNode[mkv->trans[t].toState];
      // An undetermined target says nothing yet; a later pass takes its value once it is known.
      if (g == Undetermined(fw)) continue;
      if (f == Undetermined(fw)) {
        Assign(fw, f, g);
      } else if (f != nullptr && g != f) {
        Assign(fw, f, nullptr);
      }
    }
    VitEtSyntFwdViterbiTransVidesEtat(fw, s);
  }
}

// Re-handling a lower state nests; the record's work stack (state, next
// transition) keeps a long chain of such states off the call stack. Each
// nested state is lower than the one below it, so nbStates entries suffice.
void VitEtSyntFwdViterbiTransVidesEtat(VitEtSyntFwd* fw, uint32_t state) {
  const MkvDsc* mkv = fw->mkvDsc;
  VitEtSyntFwdPending* stack = fw->pending;
  uint32_t depth = 0;
  stack[depth++] = {state, mkv->states[state].firstEmptyTr};
  while (depth > 0) {
    VitEtSyntFwdPending& p = stack[depth - 1];
    const MkvEtat& st = mkv->states[p.state];
    if (p.tr >= st.firstEmptyTr + st.nbEmptyTr) {
      --depth;
      continue;
    }
    const uint32_t s = p.state;
    // The position advances before any push, so the state resumes at its following transition when
    // the nested one is done.
    const MkvTrans& t = mkv->trans[p.tr++];
    // EmptyTrans must stand first, so that the transition is handled even when the stack has no
    // room.
    if (EmptyTrans(fw, s, t) && depth < mkv->nbStates) {
      stack[depth++] = {t.toState, mkv->states[t.toState].firstEmptyTr};
    }
  }
}

VitFwdNode** VitEtSyntFwdGetEtBack(const VitEtSyntFwd* fw) {
  return fw == nullptr ? nullptr : fw->fwdNode;
}

uint32_t VitEtSyntFwdGetMaxHash(const VitEtSyntFwd* fw) { return fw == nullptr ? 0 : fw->nbNodes; }

uint32_t VitEtSyntFwdGetEtatsPreCompute(const VitEtSyntFwd* fw) {
  return fw == nullptr ? 0 : fw->nbPreComputed;
}
