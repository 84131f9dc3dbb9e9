/*
 * Creates, releases and queries the model descriptor. A new descriptor is all zero and is filled
 * one member at a time, so the release can take it at whatever stage the filling stopped. Lookups
 * by class name share one linear search, while lookups by index check the range and the array
 * before they read.
 */
#include "dec/mkv_dsc.h"

#include <cstdlib>
#include <cstring>

#include "dec/coef_dsc.h"
#include "dec/pdf_sub.h"

MkvDsc* MkvDscAllocMemory() { return static_cast<MkvDsc*>(std::calloc(1, sizeof(MkvDsc))); }

MkvDsc* MkvDscFreeMemory(MkvDsc* dsc) {
  if (dsc == nullptr) return nullptr;
  // free accepts null, so absent arrays need no test. Names held by states, words and classes
  // point into the three texts and are not freed one by one.
  std::free(dsc->states);
  std::free(dsc->trans);
  std::free(dsc->words);
  std::free(dsc->classes);
  std::free(dsc->wordText);
  std::free(dsc->stateText);
  std::free(dsc->classText);
  std::free(dsc->transWeights);
  if (dsc->coefDsc != nullptr) CoefDscFreeMemory(dsc->coefDsc);
  if (dsc->pdfDsc != nullptr) PdfDscFreeMemory(dsc->pdfDsc);
  std::free(dsc);
  return nullptr;
}

uint32_t MkvDscFindNumClas(const MkvDsc* dsc, const char* name) {
  if (dsc->classes == nullptr || name == nullptr) return UINT32_MAX;
  for (uint32_t i = 0; i < dsc->nbClasses; ++i) {
    const char* cn = dsc->classes[i].name;
    if (cn != nullptr && std::strcmp(cn, name) == 0) return i;
  }
  return UINT32_MAX;
}

int32_t MkvDscFindEntryState(const MkvDsc* dsc, const char* name) {
  uint32_t i = MkvDscFindNumClas(dsc, name);
  // The not-found index must be caught before it is used. State 0 is a valid entry state, so
  // failure is -1.
  if (i == UINT32_MAX) return -1;
  return static_cast<int32_t>(dsc->classes[i].entryState);
}

int32_t MkvDscGetEntryState(const MkvDsc* dsc, uint32_t numClas) {
  if (numClas >= dsc->nbClasses || dsc->classes == nullptr) return -1;
  return static_cast<int32_t>(dsc->classes[numClas].entryState);
}

const char* MkvDscGetPtrSynt(const MkvDsc* dsc, uint32_t numClas) {
  if (numClas >= dsc->nbClasses || dsc->classes == nullptr) return nullptr;
  return dsc->classes[numClas].name;
}

const char* MkvDscGetPtrMot(const MkvDsc* dsc, uint32_t numMot) {
  if (numMot >= dsc->nbWords || dsc->words == nullptr) return nullptr;
  return dsc->words[numMot];
}

void MkvDscDumpWords(const MkvDsc* dsc, FILE* out) {
  if (out == nullptr || dsc->words == nullptr) return;
  for (uint32_t i = 0; i < dsc->nbWords; ++i) std::fprintf(out, "%s\n", dsc->words[i]);
}
