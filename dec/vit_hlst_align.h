// Reading and trimming the back-track lattice after or during the search:
// the state alignment of a path (its transitions with end frames and
// scores), the partial back-track (a node every current path goes through,
// and the removal of the lattice before it), the truncation marking used by
// VitHlstNewFrameTruncatePast, and a diagnostic print of nodes per frame.
//
// Node numbers are those of the lattice: positive for own nodes, negative
// for the external nodes of precompiled back tracking. External nodes are
// read but never marked, counted or moved: the work arrays cover own nodes
// only.
#pragma once

#include <cstdint>

struct VitBck;
struct VitBckResult;
struct VitHlst;

// Alignment of the path ending at r's endNode (its first node, the start of
// the record, excluded), earliest transition first: transitions[i] the
// transition taken, scores[i] its score relative to the best score of the
// frame it ends in (0 for the frame's best path), frames[i] that frame and
// fullScores[i] its full score (written only with scores). scores, frames
// and fullScores may be null. Returns the path's length, which may exceed
// max (only the first max positions are written); 0 when endNode is 0.
uint32_t VitBckAlignementTr(VitBck* bck, const VitBckResult* r, uint32_t* transitions, uint32_t max,
                            int32_t* scores, uint32_t* frames, int32_t* fullScores);

// VitBckAlignementTr on the decoder's lattice.
uint32_t VitHlstGetBckAlignementTr(VitHlst* h, const VitBckResult* r, uint32_t* transitions,
                                   uint32_t max, int32_t* scores, uint32_t* frames,
                                   int32_t* fullScores);

// Own node that every current path goes through and after which they
// branch; 0 when none (or when the lattice is not recording). Found once per
// frame: a second search in the same frame answers the first one's node.
int32_t VitHlstFindPartialBck(VitBck* bck);
int32_t VitBckGetPartial(VitBck* bck);  // the same

// The lattice's partialResult for the partial node (its score is not written).
VitBckResult* VitHlstGetPartialBckResult(VitHlst* h);

// Drops the lattice before the partial node found in this frame (nothing
// when there is none, or when precompiled nodes are in use): the frame
// records before it are freed and the nodes compacted, the partial node
// becoming the start of every path.
void VitHlstRemovePartialBck(VitBck* bck);
void VitBckPurgePartial(VitBck* bck);     // the same
void VitHlstPurgePartialBck(VitHlst* h);  // the same on the decoder's lattice

// Marks, with one node per state and frame, the nodes to keep for a
// truncation: the whole path of `start` and every node whose path joins it
// within its last `frames` frames. With alternatives every mark stays 0.
// Returns the marks (indexed by own node number; null for a lattice
// without nodes).
uint32_t* VitBckFindTruncatePastNodes(VitBck* bck, int32_t start, uint32_t frames);

// Prints on standard output the number of nodes per frame label (0 for the
// nodes on no current path).
void VitBckHistogramme(VitBck* bck);
