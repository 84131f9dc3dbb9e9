// Steps of one N-best search, for the module's own files and its tests.
#pragma once

#include <cstdint>

#include "nbest/mnbs_bck.h"

// Set-up: open list, point lists, a first free node, the worst score and the
// initial node on the end node. 1, or 0 when memory runs out.
int InitRecherche(BckA* ctx, int32_t endNode, uint32_t pointCount, BckSyntNode* initialState);
// End of a search: every node back to the free list (blocks kept).
void EndRecherche(BckA* ctx);
// A free node and room in the open list: 1, or 0 when either is missing.
int TstMemoryOk(BckA* ctx);
// Adds a block of nodes within the node limit; returns the nodes added.
uint32_t AllocBlocNoeuds(BckA* ctx);
// Expansion of a node through every alternative of its lattice point.
void CalculAllTrans(BckA* ctx, BckNoeud* node);
// Insertion with recombination by (point, trie number).
void InsertNoeud(BckA* ctx, VitBckNode* step, BckSyntNode* state, int32_t delta, BckNoeud* parent);
