// Utterance road of quendra: begin, frames, end of each utterance.
#include "quendra/mkv_nb_road.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dec/coef_dsc.h"
#include "dec/mkv_dsc.h"
#include "dec/vit_hlst.h"
#include "dec/vit_hlst_acc.h"
#include "dec/vit_hlst_bck.h"
#include "dec/vit_hlst_res.h"
#include "dec/vit_res.h"
#include "quendra/mkv_nb_bdr.h"
#include "quendra/mkv_nb_reco.h"
#include "quendra/mkv_nb_stats.h"
#include "speechdata/bdl.h"
#include "toolkit/smb.h"
#include "toolkit/tim.h"

namespace {

// utt->user must hold the run record before any callback fires; the cast cannot check it.
MkvNbReco* RunOf(BdlMkvUtt* utt) { return static_cast<MkvNbReco*>(utt->user); }

// Bytes of one input frame as the model reads it.
std::int32_t ModelFrameBytes(const MkvNbReco* run) {
  // The model reads 16-bit coefficients, hence two bytes each: 39 inputs make a frame of 78 bytes.
  return static_cast<std::int32_t>(run->mkv->coefDsc->nbIn) * 2;
}

// Progress line on standard error: the words of the result, covering the
// previous line with blanks.
void ProgressLine(const VitResult* r) {
  // Kept between calls so that a shorter line blanks out the rest of the longer one before it:
  // after 8 characters, a line of 3 is padded with 5 blanks. The text stops before the word that
  // would pass 79 characters.
  static int oldLen = 0;
  std::string text;
  for (std::int32_t i = 0; i < r->nbWords; ++i) {
    const char* name = r->wordNames[i] != nullptr ? r->wordNames[i] : "";
    if (text.size() + 1 + std::strlen(name) > 79) break;
    text += ' ';
    text += name;
  }
  const int len = static_cast<int>(text.size());
  const int width = std::max(len, oldLen);
  std::fprintf(stderr, "\r%-*.*s", width, width, text.c_str());
  oldLen = len;
}

// "%d"-like integer at *p (blanks, sign, digits); false and p unchanged
// when there is none. Values beyond the int range are clamped.
bool ReadInt(const char*& p, long& value) {
  const char* q = p;
  while (std::isspace(static_cast<unsigned char>(*q))) ++q;
  bool negative = false;
  if (*q == '+' || *q == '-') negative = *q++ == '-';
  // p has not moved yet, so the caller keeps its own default and still finds the separator: in
  // "[,20]" p stays on the comma.
  if (!std::isdigit(static_cast<unsigned char>(*q))) return false;
  long v = 0;
  while (std::isdigit(static_cast<unsigned char>(*q))) {
    // The cap keeps v * 10 within range for any number of digits.
    v = std::min(v * 10 + (*q++ - '0'), 100000000000L);
  }
  value = negative ? -v : v;
  p = q;
  return true;
}

// Highest selectable frame: the number that ends the value just before its
// closing ']' (0 when none); -1 when the value does not end with ']'.
long HighestFrame(const char* value) {
  // Reads the value backwards from its end, so "[1,20][50,80]" gives 80 without parsing the
  // ranges. Their syntax is checked later by ReadRanges.
  const char* end = value + std::strlen(value);
  while (end > value && std::isspace(static_cast<unsigned char>(end[-1]))) --end;
  if (end == value || end[-1] != ']') return -1;
  --end;
  while (end > value && std::isspace(static_cast<unsigned char>(end[-1]))) --end;
  long n = 0, scale = 1;
  while (end > value && std::isdigit(static_cast<unsigned char>(end[-1]))) {
    // Digits arrive units first, so scale gives their weight: "80" is 0 * 1 + 8 * 10. Capping both
    // n and scale keeps a long run of digits from overflowing.
    n += (end[-1] - '0') * scale;
    if (n > MKV_NB_MAX_SELECT_FRAME) n = MKV_NB_MAX_SELECT_FRAME;
    if (scale < 100000000000L) scale *= 10;
    --end;
  }
  return n;
}

// Sets the flags of the ranges of the value; false when it is malformed.
bool ReadRanges(const char* p, long n, std::uint8_t* flags) {
  for (;;) {
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (*p == 0) return true;
    if (*p++ != '[') return false;
    // A bound left out falls back to 1 or n, and one outside is clipped to the same limits, so
    // "[0,20]" selects 1 to 20. This keeps every write inside the n + 1 flags. A range whose start
    // passes its end selects nothing.
    long d = 1, f = n;
    if (ReadInt(p, d) && d < 1) d = 1;
    if (*p++ != ',') return false;
    if (ReadInt(p, f) && f > n) f = n;
    if (*p++ != ']') return false;
    for (long k = d; k <= f; ++k) flags[k] = 1;
  }
}

}  // namespace

// Prepares an utterance in order: width check, frame selection, start of the result line, decoder
// reset. A refused width returns before the run record is touched.
std::int32_t MkvNb_BeginUttCB(BdlMkvUtt* utt, char* msg) {
  MkvNbReco* run = RunOf(utt);
  const std::int32_t frameBytes = utt->nbCoefFrame * utt->nbBytesValue;
  if (frameBytes != ModelFrameBytes(run)) {
    // Frames of another width (samples, another coefficient count or value
    // size) would be read past or misread by the coefficient window.
    if (msg != nullptr)
      std::snprintf(msg, 1024,
                    " Trames de %d coefficients de %d octets, le modele attend %d coefficients "
                    "de 2 octets ",
                    utt->nbCoefFrame, utt->nbBytesValue, ModelFrameBytes(run) / 2);
    return BMERR_PRL_TYPE;
  }
  BdlMkv* list = utt->bdlMkv;
  // Only list input carries a selection. A malformed one is recorded as error 1 and the utterance
  // still goes on, with all its frames, because the failed decoding leaves validFrames empty.
  if (list != nullptr && !run->options.noSelect) {
    char* value = BdlFieldValue(list->bdl, run->selectField);
    if (value != nullptr && !MkvNbDecodeValidFrames(value, &run->validFrames))
      MkvNbAddError(run, 1, " Champ Selectframe = '%s' ", value);
  }
  char prefix[MKV_NB_LINE_SIZE];
  if (list != nullptr) {
    const char* line = BdlGetInputLine(list->bdl);
    std::snprintf(prefix, sizeof prefix, "%s", line != nullptr ? line : "");
    // The line end is cut so that the result fields continue on the same line as the input fields.
    prefix[std::strcspn(prefix, "\r\n")] = 0;
  } else {
    // Without a list there is no input line to copy, so equivalent fields are built from the
    // utterance record.
    std::snprintf(prefix, sizeof prefix, " File=\"%s\" ; Num=%02d ; Flags=0x%02x ; Name=%s ;",
                  utt->fileName, utt->num, static_cast<unsigned>(utt->flags),
                  utt->ref != nullptr ? utt->ref : "");
  }
  MkvNbInitBdrLine(run, prefix);
  MkvNbRecoBeginEnreg(run);
  return 0;
}

std::int32_t MkvNb_AddDataUttCB(BdlMkvUtt* utt, const void* data, std::int32_t n, char*) {
  MkvNbReco* run = RunOf(utt);
  const std::int32_t frameBytes = utt->nbCoefFrame * utt->nbBytesValue;
  // A width of 0 would keep the loop below from advancing, so it is excluded along with any width
  // the model does not read.
  if (frameBytes <= 0 || frameBytes != ModelFrameBytes(run)) return 0;
  // The frame is copied so that the coefficients are read aligned.
  std::int16_t frame[512];
  if (frameBytes > static_cast<std::int32_t>(sizeof frame)) return 0;
  const auto* bytes = static_cast<const unsigned char*>(data);
  // Whole frames only: with 78-byte frames and n = 200, two frames are decoded and the last 44
  // bytes are left out.
  for (std::int32_t off = 0; off + frameBytes <= n; off += frameBytes) {
    std::memcpy(frame, bytes + off, static_cast<size_t>(frameBytes));
    MkvNbRecoAddTrmEnreg(run, frame);
  }
  return 0;
}

std::int32_t MkvNb_EndUttCB(BdlMkvUtt* utt, std::int32_t status, char*) {
  // The utterance is closed whatever its status, which is then handed back unchanged.
  MkvNbRecoEndEnreg(RunOf(utt));
  return status;
}

void MkvNbRecoBeginEnreg(MkvNbReco* run) {
  TIM_GetTime(&run->uttStart);
  run->nbFrames = 0;
  // -1 and not 0 means "no partial end", since a partial end may well drop 0 frames.
  run->dropFrames = -1;
  VitHlstNewRecognition(run->vit, static_cast<std::uint32_t>(run->nbEtInit), run->etInit);
}

void MkvNbRecoAddTrmEnreg(MkvNbReco* run, const std::int16_t* frame) {
  CoefVar* window = VitHlstGetCoefVar(run->vit);
  // A zero return means this input completes no recognition frame; it is neither counted nor
  // decoded.
  if (CoefVarNewFrame(window, frame) == 0) return;
  // Numbering starts at 1, the same base as the indexes of validFrames.flags.
  const std::int32_t k = ++run->nbFrames;
  // After a partial end, later frames still pass through the window and are counted, but no longer
  // reach the decoder.
  if (run->dropFrames != -1) {
    ++run->dropFrames;
    return;
  }
  const ValidFrames& vf = run->validFrames;
  // Skipped frames keep their number, because k was advanced first. The size test must precede the
  // flag lookup, as the utterance may be longer than the selection.
  if (vf.flags != nullptr && (k >= vf.size || vf.flags[k] == 0)) return;
  VitHlstNewFramePdfCoef(run->vit, window->output);
  if (run->options.partialEnd) {
    const VitResult* p = VitHlstGetPartialResult(run->vit, 0);
    // Frames already read past the partial result count as dropped: at k = 120 with a result of
    // 100 frames, dropFrames starts at 20 and grows by 1 for each later frame.
    if (p->complete == 1) run->dropFrames = k - static_cast<std::int32_t>(p->nbFrames);
  }
}

void MkvNbRecoEndEnreg(MkvNbReco* run) {
  const MkvNbRecoOptions& o = run->options;
  // A partial end takes precedence over -AnyResult, which in turn replaces the normal result.
  VitResult* r = run->dropFrames != -1 ? VitHlstGetPartialResult(run->vit, 0)
                 : o.anyResult         ? VitHlstGetAnyResult(run->vit)
                                       : VitHlstGetResult(run->vit);
  MkvNbSol& sol = run->sol;
  sol.scoreOffset = r->constSum;
  sol.capacity = MKV_NB_MAX_WORDS;
  sol.words = run->solWords;
  run->uttStats.frames = static_cast<std::int32_t>(r->nbFrames);
  VitBckResult* b = o.anyResult ? VitHlstGetAnyBckResult(run->vit) : VitHlstGetBckResult(run->vit);
  if (!o.outStream && r->nbWords >= 0) ProgressLine(r);
  // Serves as a "nothing recorded" mark; it is tested again after the search to decide on errors
  // or the fallback result.
  sol.number = -1;
  if (o.mskNumMot != -1) MkvNbCopyMarkers(run, r);
  if (run->net != nullptr) {
    // The free decoding comes first, as solution 0; the number stays -1
    // until the N-best search records a solution.
    MkvNbSolFromResult(run, r, -1);
    MkvNbDecSolToBdr(run, b);
  }
  bool refused = false;
  bool searched = false;
  std::int32_t dscore = 0;
  if (o.apprentissage) {
    char* ref = run->utt != nullptr ? run->utt->ref : nullptr;
    SeqWord* q = MkvNbSeqRef(ref, run->refList);
    // Null covers a reference word unknown to the list as well as a missing list. The search is
    // then skipped, and refused prevents any fallback solution.
    if (q == nullptr) {
      MkvNbAddError(run, 8, " Sentence = \"%s\"", ref != nullptr ? ref : "");
      refused = true;
    } else {
      const auto res = BckSyntCalcul(run->bckSynt, run, b, run->mkv->nbEmptyTrans, run->trWords,
                                     static_cast<std::uint32_t>(o.solutions), q, 1, &run->sol);
      FreeSeqWord(q);
      searched = true;
      dscore = res.depth;
      run->uttStats.bckNodes = static_cast<std::int32_t>(res.nbNodes);
    }
  } else {
    const auto res = BckSyntCalcul(run->bckSynt, run, b, run->mkv->nbEmptyTrans, run->trWords,
                                   static_cast<std::uint32_t>(o.solutions), nullptr, 0, &run->sol);
    searched = true;
    dscore = res.depth;
    run->uttStats.bckNodes = static_cast<std::int32_t>(res.nbNodes);
  }
  if (!searched) run->uttStats.bckNodes = 0;
  TimRecord now;
  TIM_GetTime(&now);
  run->uttStats.cpuMs = now.procMs - run->uttStart.procMs;
  run->uttStats.fwdNodes = b != nullptr ? static_cast<std::int32_t>(b->maxUsed) : 0;
  const std::int32_t endNode = b != nullptr ? b->endNode : 0;
  if (sol.number == -1 && !refused) {
    // Reported when a lattice was kept and the decoder has an end state, yet the lattice has no
    // end node to search back from.
    if (o.aller > 0 && endNode == 0 && r->endState != 0) MkvNbAddError(run, 9, "%s", "");
    // No fallback in these modes: with a network the free decoding is already written as solution
    // 0, and with -Apprentissage it need not match the reference. Otherwise the decoder's own
    // result becomes solution 0.
    if (run->net != nullptr || o.apprentissage) {
      if (endNode != 0) MkvNbAddError(run, 7, "Bnodes=%d", run->uttStats.bckNodes);
    } else {
      MkvNbSolFromResult(run, r, 0);
      MkvNbDecSolToBdr(run, b);
    }
  }
  MkvNbEndBdrLine(run, b, dscore);
  // A selection lasts for one utterance; dropping it here lets the next one, if it has none,
  // decode every frame.
  MkvNbFreeMemValidFrames(&run->validFrames);
  MkvNbRecoCumulStats(&run->runStats, &run->uttStats);
}

int MkvNbDecodeValidFrames(char* value, ValidFrames* vf) {
  // Frees the previous selection first, so vf must be zeroed or hold an earlier result. Each
  // failure below leaves it empty and returns 0.
  MkvNbFreeMemValidFrames(vf);
  const long high = value != nullptr ? HighestFrame(value) : -1;
  if (high < 0) return 0;
  // At least 1, so that the arrays have a usable entry even when the value ends without a number.
  const long n = std::max(high, 1L);
  vf->size = static_cast<std::int32_t>(n + 1);
  vf->flags = static_cast<std::uint8_t*>(std::calloc(static_cast<size_t>(n + 1), 1));
  if (vf->flags == nullptr || !ReadRanges(value, n, vf->flags)) {
    MkvNbFreeMemValidFrames(vf);
    return 0;
  }
  std::int32_t count = 0;
  for (long k = 1; k <= n; ++k) count += vf->flags[k];
  vf->map = static_cast<std::int32_t*>(
      std::malloc(sizeof(std::int32_t) * static_cast<size_t>(count + 1)));
  if (vf->map == nullptr) {
    MkvNbFreeMemValidFrames(vf);
    return 0;
  }
  // Holds n when nothing is selected; the loop replaces it at the first selected frame.
  // "[3,4][7,8]" gives n = 8, count = 4 and the map 2, 3, 4, 7, 8.
  vf->map[0] = static_cast<std::int32_t>(n);
  std::int32_t i = 0;
  for (long k = 1; k <= n; ++k) {
    if (vf->flags[k] == 0) continue;
    if (i == 0) vf->map[0] = static_cast<std::int32_t>(k - 1);
    vf->map[++i] = static_cast<std::int32_t>(k);
  }
  return 1;
}

void MkvNbFreeMemValidFrames(ValidFrames* vf) {
  std::free(vf->flags);
  std::free(vf->map);
  *vf = ValidFrames{};
}

// The caller owns the sequence and releases it with FreeSeqWord. A null or blank sentence gives an
// empty sequence, not null.
SeqWord* MkvNbSeqRef(char* sentence, SmbList* list) {
  const char* text = sentence != nullptr ? sentence : "";
  if (list == nullptr) return nullptr;
  const size_t len = std::strlen(text);
  auto* seq = static_cast<SeqWord*>(std::calloc(1, sizeof(SeqWord)));
  if (seq == nullptr) return nullptr;
  // Each word takes at least one character and needs a separator or quotes, so this bounds the
  // count: "a b c" has 5 characters and gets 3 entries. An empty sentence still gets one.
  seq->words = static_cast<std::uint32_t*>(std::calloc((len + 2) / 2, sizeof(std::uint32_t)));
  if (seq->words == nullptr) return FreeSeqWord(seq);
  std::string word;
  const char* p = text;
  for (;;) {
    while (*p == ' ') ++p;
    if (*p == 0) break;
    const char* end;
    // Backquotes enclose a word containing spaces: "`new york` city" gives "new york" and "city".
    // Without a closing backquote the word runs to the end of the sentence.
    if (*p == '`') {
      ++p;
      end = std::strchr(p, '`');
      if (end == nullptr) end = p + std::strlen(p);
    } else {
      end = std::strchr(p, ' ');
      if (end == nullptr) end = p + std::strlen(p);
    }
    word.assign(p, end);
    p = *end == '`' ? end + 1 : end;
    const SmbUnit* unit = SMB_UnitFind(list, word.c_str());
    // One unknown word rejects the whole sentence, since a shortened reference would guide the
    // search wrongly.
    if (unit == nullptr) return FreeSeqWord(seq);
    seq->words[seq->nbWords++] = static_cast<std::uint32_t>(unit->rank);
  }
  return seq;
}

// Accepts null and returns null, so a failing path can free the sequence and return in one
// statement.
SeqWord* FreeSeqWord(SeqWord* seq) {
  if (seq != nullptr) {
    std::free(seq->words);
    std::free(seq);
  }
  return nullptr;
}
