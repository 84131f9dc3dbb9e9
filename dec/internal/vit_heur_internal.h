// Set-up of the decoder's histogram beam (creation, configuration, release).
#pragma once

#include <cstdint>

#include "dec/vit_heur.h"

// The impossible score of the decoder (scores are log-domain, higher is better).
inline constexpr int32_t kVitImpossible = -20000;

// Gives the beam `count` zeroed bins; 0 when the allocation fails.
int VitHeuAllocBins(VitHeu* heu, int32_t count);

// Frees the bins.
void VitHeuFreeBins(VitHeu* heu);

// Sets every bin to 0.
void VitHeuClearBins(VitHeu* heu);

// Grows the bins to band(beam) + 1 when beam does not fit; when the growth
// fails and beamInUse does not fit either, caps beam, beamInUse and
// HeurisBeam at (nbBins - 1) x 32.
void VitHeuFitBins(VitHeu* heu);

// Configures the beam for a factor (raised to 5), a minimum and a maximum
// (raised to the minimum) of active entries and nbCoef coefficients:
// beam = beamInUse = HeurisBeam = factor x nbCoef, then VitHeuFitBins.
void VitHeuConfigure(VitHeu* heu, int32_t factor, int32_t minActive, int32_t maxActive,
                     uint32_t nbCoef);
