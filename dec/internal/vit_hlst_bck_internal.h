// Lattice helpers shared by the back-tracking and alignment modules.
#pragma once

#include "dec/vit_hlst_bck.h"

// Completes a result whose end node is set: with an end node, the lattice's
// points, node bases and first record; without, zero scores and no points.
void VitBckFillResult(const VitBck* bck, VitBckResult* r);
