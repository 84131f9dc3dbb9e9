// Steps of the N-best syntactic layer, for the module's own files and its tests.
#pragma once

#include "nbest/mnbs_synt.h"

// Builds the trie root and the reference chain of the current search; the
// root, or null when no trie node can be had.
BckSyntNode* InitSynt(BckSynt* bs);
// Best-list update for the new or reused leaf `node` (child of `parent`)
// reached with delta.
void BckUpdateBest(BckSynt* bs, BckSyntNode* parent, BckSyntNode* node, int32_t delta);
