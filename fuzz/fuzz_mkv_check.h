// Consistency of a model descriptor built from outside input: every index a
// decoder follows without checking lies inside its table.
#pragma once

#include <cstdlib>

#include "dec/coef_dsc.h"
#include "dec/mkv_dsc.h"
#include "dec/pdf_sub.h"

namespace fuzz {

// Stops the process at the first broken relation, which the fuzzer sees as a crash; a null
// descriptor passes, since a refused file is a valid outcome.
inline void checkDescriptor(const MkvDsc* d) {
  if (d == nullptr) return;
  if (d->coefDsc == nullptr || d->pdfDsc == nullptr) std::abort();
  const PdfDsc* p = d->pdfDsc;
  if (d->nbEmptyTrans > d->nbTrans) std::abort();
  for (uint32_t t = 0; t < d->nbTrans; ++t) {
    const MkvTrans& tr = d->trans[t];
    if (tr.fromState >= d->nbStates || tr.toState >= d->nbStates) std::abort();
    // Empty transitions come first and are labelled with words, the rest with pdfs: if
    // nbEmptyTrans is 3, transition 2 is held to nbWords and transition 3 to nbPdf.
    if (t < d->nbEmptyTrans ? tr.label >= d->nbWords : tr.label >= p->nbPdf) std::abort();
  }
  for (uint32_t s = 0; s < d->nbStates; ++s) {
    const MkvEtat& e = d->states[s];
    // The 64-bit sum cannot wrap past the test; with a zero count the start index is free.
    if (uint64_t(e.firstEmptyTr) + e.nbEmptyTr > d->nbEmptyTrans && e.nbEmptyTr != 0) std::abort();
    if (e.nbAcousTr != 0 &&
        (e.firstAcousTr < d->nbEmptyTrans || uint64_t(e.firstAcousTr) + e.nbAcousTr > d->nbTrans))
      std::abort();
  }
  for (uint32_t c = 0; c < d->nbClasses; ++c)
    if (d->classes[c].entryState >= d->nbStates) std::abort();
  for (uint32_t i = 0; i < p->nbComp; ++i)
    if (p->compGauss[i] < 0 || uint32_t(p->compGauss[i]) >= p->nbGauss) std::abort();
  // Spare means are accepted, missing ones are not.
  if (uint64_t(p->nbGauss) * p->nbCoef > p->nbMeans) std::abort();
  if (d->coefDsc->nbOut != p->nbCoef) std::abort();
}

}  // namespace fuzz
