// Conversion steps shared by the GKX and GKZ readers: the coefficient
// window, the network, and the checks that keep every index of the model
// record inside its array. A record that fails a check gives no descriptor.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "dec/coef_dsc.h"
#include "dec/internal/mkv_alloc.h"
#include "dec/mkv_dsc.h"
#include "speechdata/gkx_data.h"

// Network conversion result for a record whose counts, indices or offsets
// do not hold (codes 1 to 8 name the array that could not be allocated).
inline constexpr int MKV_NETWORK_BAD_MODEL = 9;

// floor(x + 0.5) as a signed 32-bit integer; false when x is not a number or
// the result does not fit.
inline bool MkvRoundToInt32(double x, int32_t* out) {
  double r = std::floor(x + 0.5);
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) return false;
  *out = static_cast<int32_t>(r);
  return true;
}

// An offset into a text of `size` bytes: the converted texts carry one
// terminating NUL beyond their size, so an offset equal to the size names an
// empty string.
inline bool MkvOffsetOk(int32_t offset, int32_t size) { return offset >= 0 && offset <= size; }

// A copy of `size` bytes of text followed by a NUL (null when memory runs out).
inline char* MkvCopyText(const char* text, int32_t size) {
  char* copy = MkvCalloc<char>(static_cast<size_t>(size) + 1);
  if (copy != nullptr && text != nullptr && size > 0)
    std::memcpy(copy, text, static_cast<size_t>(size));
  return copy;
}

// Coefficient window from the record's conversion table; nbCoef is the
// header's coefficient count, the number of coefficients the pdfs score,
// which must equal the table's output count. Null on a table that does not
// fit the model or when memory runs out.
CoefDsc* MkvConvertCoefs(const ModelExtension& ext, int32_t nbCoef);

// Checks of the network part of a record (GkxModel or GkzModel): counts
// not negative, empty transitions among the transitions, every state's two
// runs inside their part of the transition table, transition states below
// the state count, acoustic labels below the pdf count, word labels (other
// than 0) below the word count, class entry states below the state count,
// and every name offset inside its text.
template <class M>
bool MkvNetworkValid(const M& m) {
  const int32_t* h = m.header;
  const int32_t nbClasses = h[0], nbEmpty = h[2], nbStates = h[5], nbTrans = h[6];
  const int32_t nbPdf = h[7], nbWords = h[10];
  const int32_t classSize = h[12], wordSize = h[13], stateSize = m.ext.x[MODEL_X_STATE_TEXT_SIZE];
  for (int32_t c : {nbClasses, nbEmpty, nbStates, nbTrans, nbPdf, nbWords, classSize, wordSize})
    if (c < 0) return false;
  if (stateSize < 0 || nbEmpty > nbTrans) return false;
  if (nbTrans > 0 && m.trans == nullptr) return false;
  if (nbStates > 0 && m.states == nullptr) return false;
  if (nbClasses > 0 && m.entries == nullptr) return false;
  if (nbWords > 0 && m.wordOffsets == nullptr) return false;
  for (int32_t i = 0; i < nbClasses; ++i) {
    const ModelEntry& e = m.entries[i];
    if (e.state < 0 || e.state >= nbStates || !MkvOffsetOk(e.nameOffset, classSize)) return false;
  }
  for (int32_t i = 0; i < nbWords; ++i)
    if (!MkvOffsetOk(m.wordOffsets[i], wordSize)) return false;
  for (int32_t i = 0; i < nbStates; ++i) {
    const ModelState& s = m.states[i];
    // The first index of an empty run is not looked at.
    if (s.nbEmptyTr < 0 || s.nbAcousTr < 0) return false;
    if (s.nbEmptyTr > 0 && (s.firstEmptyTr < 0 || int64_t{s.firstEmptyTr} + s.nbEmptyTr > nbEmpty))
      return false;
    if (s.nbAcousTr > 0 &&
        (s.firstAcousTr < nbEmpty || int64_t{s.firstAcousTr} + s.nbAcousTr > nbTrans))
      return false;
    if (m.ext.stateNameOffsets != nullptr && !MkvOffsetOk(m.ext.stateNameOffsets[i], stateSize))
      return false;
  }
  for (int32_t i = 0; i < nbTrans; ++i) {
    const auto& t = m.trans[i];
    if (t.fromState < 0 || t.fromState >= nbStates || t.toState < 0 || t.toState >= nbStates)
      return false;
    if (t.label < 0) return false;
    if (i >= nbEmpty ? t.label >= nbPdf : (t.label != 0 && t.label >= nbWords)) return false;
  }
  return true;
}

// Fills the network of `dsc` from the record; `score(t, &out)` converts the
// score of transition t (false: it cannot be represented). 0 on success, the
// code of the array that could not be allocated (1 class-name text, 2
// state-name text, 3 word text, 4 classes, 5 word pointers, 6 transitions,
// 7 states, 8 transition weights) or MKV_NETWORK_BAD_MODEL.
template <class M, class ScoreFn>
int MkvConvertNetwork(MkvDsc* dsc, const M& m, ScoreFn score) {
  if (!MkvNetworkValid(m)) return MKV_NETWORK_BAD_MODEL;
  const int32_t* h = m.header;
  const ModelExtension& ext = m.ext;
  dsc->nbStates = static_cast<uint32_t>(h[5]);
  dsc->nbTrans = static_cast<uint32_t>(h[6]);
  dsc->nbEmptyTrans = static_cast<uint32_t>(h[2]);
  dsc->nbWords = static_cast<uint32_t>(h[10]);
  dsc->nbClasses = static_cast<uint32_t>(h[0]);
  dsc->wordTextSize = static_cast<uint32_t>(h[13]);
  dsc->stateTextSize =
      ext.stateText != nullptr ? static_cast<uint32_t>(ext.x[MODEL_X_STATE_TEXT_SIZE]) : 0;
  dsc->classTextSize = static_cast<uint32_t>(h[12]);

  dsc->states = MkvCalloc<MkvEtat>(dsc->nbStates);
  dsc->trans = MkvCalloc<MkvTrans>(dsc->nbTrans);
  dsc->words = MkvCalloc<const char*>(dsc->nbWords);
  dsc->classes = MkvCalloc<MkvClasSynt>(dsc->nbClasses);
  dsc->wordText = MkvCopyText(m.wordText, h[13]);
  if (dsc->wordText == nullptr) return 3;
  dsc->stateText = MkvCopyText(ext.stateText, static_cast<int32_t>(dsc->stateTextSize));
  if (dsc->stateText == nullptr) return 2;
  dsc->transWeights = MkvCalloc<int32_t>(dsc->nbTrans);
  if (dsc->transWeights == nullptr) return 8;
  dsc->classText = MkvCopyText(m.entryText, h[12]);
  if (dsc->classText == nullptr) return 1;

  if (dsc->classes == nullptr) return 4;
  for (uint32_t i = 0; i < dsc->nbClasses; ++i) {
    dsc->classes[i].name = dsc->classText + m.entries[i].nameOffset;
    dsc->classes[i].entryState = static_cast<uint32_t>(m.entries[i].state);
  }
  if (dsc->words == nullptr) return 5;
  for (uint32_t i = 0; i < dsc->nbWords; ++i) dsc->words[i] = dsc->wordText + m.wordOffsets[i];
  if (dsc->trans == nullptr) return 6;
  for (uint32_t i = 0; i < dsc->nbTrans; ++i) {
    MkvTrans& tr = dsc->trans[i];
    tr.fromState = static_cast<uint32_t>(m.trans[i].fromState);
    tr.toState = static_cast<uint32_t>(m.trans[i].toState);
    tr.label = static_cast<uint32_t>(m.trans[i].label);
    if (!score(m.trans[i], &tr.score)) return MKV_NETWORK_BAD_MODEL;
    dsc->transWeights[i] = m.transWeights != nullptr ? m.transWeights[i] : 0;
  }
  if (dsc->states == nullptr) return 7;
  for (uint32_t i = 0; i < dsc->nbStates; ++i) {
    const ModelState& s = m.states[i];
    MkvEtat& e = dsc->states[i];
    e.nbEmptyTr = static_cast<uint32_t>(s.nbEmptyTr);
    e.nbAcousTr = static_cast<uint32_t>(s.nbAcousTr);
    e.firstEmptyTr = static_cast<uint32_t>(s.firstEmptyTr);
    e.firstAcousTr = static_cast<uint32_t>(s.firstAcousTr);
    // A model without a state-name table leaves the names null.
    e.name = ext.stateNameOffsets != nullptr && ext.stateText != nullptr
                 ? dsc->stateText + ext.stateNameOffsets[i]
                 : nullptr;
  }
  return 0;
}
