// Result stream of quendra.
#include "quendra/mkv_nb_bdr.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dec/mkv_dsc.h"
#include "dec/pdf_sub.h"
#include "dec/vit_hlst_align.h"
#include "dec/vit_hlst_bck.h"
#include "dec/vit_pile.h"
#include "dec/vit_res.h"
#include "quendra/mkv_nb_reco.h"
#include "speechdata/bdl.h"
#include "speechdata/bdlMkv.h"
#include "toolkit/tim.h"

// Turns recognition results into text lines. Solution fields gather in run->bdrLine at the write
// position bdrPos, while comment, error and alignment lines go straight to run->out. An utterance
// starts by setting its prefix, adds one group of fields per solution and ends in MkvNbEndBdrLine,
// which writes the line still pending. For each solution the alignment pass must come before the
// fields, because it rebuilds the words and markers that the fields print.
const char* const LERR_ErrName[3] = {
    "[No solution]",
    "[Syntactically Incorrect Sentence]",
    "[Record with exhaustion of bck nodes during forward pass]",
};

namespace {

char* LineEnd(MkvNbReco* run) { return run->bdrLine + MKV_NB_LINE_SIZE - 1; }

// Appends formatted text at the write position; text past the end of the
// line buffer is cut, and the position never passes the last byte.
__attribute__((format(printf, 2, 3))) void Append(MkvNbReco* run, const char* format, ...) {
  char* end = LineEnd(run);
  // A null or overrun position is pulled back to the last byte, so room is at least 1 and
  // vsnprintf can always place its terminator.
  if (run->bdrPos == nullptr || run->bdrPos > end) run->bdrPos = end;
  const std::size_t room = static_cast<std::size_t>(end - run->bdrPos) + 1;
  std::va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(run->bdrPos, room, format, args);
  va_end(args);
  // After a formatting failure the bytes at the position are unspecified; ending the string here
  // keeps the fields already built.
  if (n < 0) {
    *run->bdrPos = '\0';
    return;
  }
  // vsnprintf returns the length the whole text needed, not what it stored. With room 10 and n 25
  // the position moves by 9, onto the terminator, so the next call overwrites it.
  run->bdrPos += static_cast<std::size_t>(n) < room ? static_cast<std::size_t>(n) : room - 1;
}

// Writes the line built so far and moves the write position back to the
// base position.
// speechfusion reads the stream live, so every line goes out at once.
void WriteLine(MkvNbReco* run) {
  if (run->out != nullptr) {
    std::fprintf(run->out, "%s\n", run->bdrLine);
    std::fflush(run->out);
  }
  if (run->bdrBase == nullptr) run->bdrBase = run->bdrLine;
  // Cutting at the base rather than at the start of the buffer keeps the prefix for the next line.
  // This happens even with no output open, so old fields never pile up.
  run->bdrPos = run->bdrBase;
  *run->bdrPos = '\0';
}

// Falls back to an empty string, because callers hand the result to strchr and to %s.
const char* WordName(const MkvNbReco* run, std::uint32_t word) {
  const char* name = run->mkv != nullptr ? MkvDscGetPtrMot(run->mkv, word) : nullptr;
  return name != nullptr ? name : "";
}

const char* PdfName(const MkvNbReco* run, std::uint32_t pdf) {
  const PdfDsc* dsc = run->mkv->pdfDsc;
  if (dsc == nullptr || pdf >= dsc->nbPdf || dsc->pdfs[pdf].name == nullptr) return "";
  return dsc->pdfs[pdf].name;
}

// Frame as the utterance numbers it: through the frame selection when the
// utterance has one (decoded frame k is the k-th selected frame).
std::int32_t MapFrame(const ValidFrames& sel, std::int32_t selected, std::int32_t frame) {
  // Frame numbers outside 0 to `selected` have no entry to look up and come back unchanged: with 3
  // selected frames, frame 4 stays 4.
  if (sel.map == nullptr || frame < 0 || frame > selected) return frame;
  return sel.map[frame];
}

std::int32_t SelectedCount(const ValidFrames& sel) {
  std::int32_t count = 0;
  // Flags count from frame 1, so entry 0 is ignored: size 5 with flags 1,1,0,1,1 gives 3. Null
  // flags give 0.
  for (std::int32_t k = 1; sel.flags != nullptr && k < sel.size; ++k) count += sel.flags[k] != 0;
  return count;
}

// The alignment rows as the decoder and the N-best search fill them:
// transition and frame numbers are never negative.
std::uint32_t* AsU32(std::int32_t* rows) { return reinterpret_cast<std::uint32_t*>(rows); }

// Lowers the count in place to the limit the callers also gave when fetching the rows, so that
// MkvNbPrintAlign stays within the rows requested.
void AlignmentWarning(std::uint32_t* n) {
  if (*n <= static_cast<std::uint32_t>(MKV_NB_MAX_ALIGN)) return;
  std::fprintf(stderr, "! Warning : Alignement tronque %d -> %d transitions\n",
               static_cast<int>(*n), MKV_NB_MAX_ALIGN);
  *n = MKV_NB_MAX_ALIGN;
}

void PrintAlignRow(MkvNbReco* run, std::uint32_t t, std::uint32_t frame, std::int32_t local,
                   std::int32_t cumul) {
  const MkvDsc* mkv = run->mkv;
  FILE* out = run->out;
  std::fprintf(out, " Frame=%02d ; AlSc=%-5d ; Gscore=%-7d ; TrNum=%-5d ;", static_cast<int>(frame),
               local, cumul, static_cast<int>(t));
  // A number outside the transition table has no label or states to show, so the row ends after
  // its scores and number.
  if (t >= mkv->nbTrans) {
    std::fputc('\n', out);
    return;
  }
  const MkvTrans& tr = mkv->trans[t];
  // The meaning of a label depends on the transition's index: below nbEmptyTrans it is a word,
  // from there on it is a pdf index.
  if (t < mkv->nbEmptyTrans) {
    std::fprintf(out, " TrVide=\"%s\" ;", WordName(run, tr.label));
  } else {
    std::fprintf(out, " TrPdfs=\"%s\" ;", PdfName(run, tr.label));
  }
  std::fprintf(out, " StDeb=%6d ; StFin=%6d ; \n", static_cast<int>(tr.fromState),
               static_cast<int>(tr.toState));
}

}  // namespace

const char* MkvNbErrName(std::int32_t code) {
  if (code >= 0 && code < 7) return BMERR_ErrName[code];
  // Driver codes are shifted to start at 0: code 8 reads entry 1, "[Syntactically Incorrect
  // Sentence]".
  if (code >= 7 && code < MKV_NB_NB_ERRORS) return LERR_ErrName[code - 7];
  return "[?]";
}

void MkvNbSetBdrPrefix(MkvNbReco* run, const char* prefix) {
  std::snprintf(run->bdrLine, MKV_NB_LINE_SIZE, "%s", prefix != nullptr ? prefix : "");
  // Measured on the stored text, not on `prefix`, since a long prefix has been cut to the buffer
  // size.
  run->bdrPos = run->bdrLine + std::strlen(run->bdrLine);
  run->bdrBase = run->bdrPos;
}

void MkvNbInitBdrLine(MkvNbReco* run, const char* prefix) {
  MkvNbSetBdrPrefix(run, prefix);
  if (run->options.solutions > 1 || run->net != nullptr) {
    // The prefix reaches the solutions as the meta line before them.
    if (run->out != nullptr) {
      std::fprintf(run->out, "!EXP:  %s\n", run->bdrLine);
      std::fflush(run->out);
    }
    // Text and both positions must be reset together; a base left after the prefix would make
    // WriteLine repeat it on each solution line.
    run->bdrLine[0] = '\0';
    run->bdrPos = run->bdrLine;
    run->bdrBase = run->bdrLine;
  }
}

void MkvNbSolPrintDec(MkvNbReco* run, const std::int32_t* frames, const std::int32_t* scores) {
  const MkvNbSol& sol = run->sol;
  if (sol.nbWords < 0) return;
  // Remembered so that a list that turns out too long can be undone without losing the fields
  // before it.
  char* start = run->bdrPos;
  const std::int32_t selected = frames != nullptr ? SelectedCount(run->validFrames) : 0;
  Append(run, " %s=\"", frames != nullptr ? "Dectm" : "Dec");
  for (std::int32_t i = 0; i < sol.nbWords; ++i) {
    const char* sep = i == 0 ? "" : " ";
    const char* name = WordName(run, sol.words[i]);
    // A name containing a blank is put in backquotes to keep it apart from its neighbours: "un"
    // and "deux mots" give Dec="un `deux mots`".
    Append(run, std::strchr(name, ' ') != nullptr ? "%s`%s`" : "%s%s", sep, name);
    if (frames != nullptr) {
      Append(run, "[%d", MapFrame(run->validFrames, selected, frames[i]));
      if (scores != nullptr) {
        Append(run, ",%d]", scores[i]);
      } else {
        Append(run, "]");
      }
    }
  }
  Append(run, "\" ;");
  // A list that leaves no room for the closing fields is left out whole.
  if (run->bdrPos - run->bdrLine > MKV_NB_LINE_SIZE - 1 - MKV_NB_LINE_TAIL) {
    run->bdrPos = start;
    *start = '\0';
  }
}

void MkvNbNxtSolToBdr(MkvNbReco* run, std::int32_t markers) {
  const MkvNbSol& sol = run->sol;
  const MkvNbRecoOptions& opt = run->options;
  Append(run, " Sol=%-2d ;", sol.number + 1);
  TimRecord now{};
  TIM_GetTime(&now);
  // Taken before the word lists are formatted, so their cost is not part of the reported time.
  const int ms = now.procMs - run->uttStart.procMs;
  MkvNbSolPrintDec(run, nullptr, nullptr);
  if (markers != 0) {
    MkvNbSolPrintDec(run, run->markFrames, opt.scoreTemporel != 0 ? run->markScores : nullptr);
  }
  // Gscore adds the solution's offset to its score: -1200 with offset -300 prints Score=-1200 and
  // Gscore=-1500.
  Append(run, " Score=%-5d ; Gscore=%-7d ; NbFrames=%-3d ;", sol.score, sol.score + sol.scoreOffset,
         run->uttStats.frames);
  if (opt.partialEnd != 0) {
    Append(run, " NbDropFrames=%-3d ;", run->dropFrames < 0 ? 0 : run->dropFrames);
  }
  if (opt.verbose != 0) Append(run, " Bnodes=%-6d ; Time=%d ;", sol.bckNodes, ms);
}

void MkvNbPrintAlign(MkvNbReco* run, std::int32_t n, const std::int32_t* transitions,
                     const std::int32_t* frames, const std::int32_t* localScores,
                     const std::int32_t* cumulScores) {
  const MkvDsc* mkv = run->mkv;
  const bool listing = run->options.alignement != 0 && run->out != nullptr;
  const bool markers = run->options.marqueurTemporel != 0;
  MkvNbSol& sol = run->sol;
  // The marker arrays are filled with the same index as the words, so the smaller of the two
  // limits applies.
  std::int32_t capacity = sol.capacity < MKV_NB_MAX_WORDS ? sol.capacity : MKV_NB_MAX_WORDS;
  if (sol.words == nullptr) capacity = 0;
  if (listing) std::fprintf(run->out, " AlSize=%-3d ;\n", n);
  std::int32_t nbWords = 0;
  bool overflow = false;
  for (std::int32_t i = 0; i < n; ++i) {
    const auto t = static_cast<std::uint32_t>(transitions[i]);
    if (listing)
      PrintAlignRow(run, t, static_cast<std::uint32_t>(frames[i]), localScores[i], cumulScores[i]);
    // Only empty transitions with a nonzero label yield a word; pdf transitions and unlabelled
    // ones are just listed.
    if (t >= mkv->nbEmptyTrans || mkv->trans[t].label == 0) continue;
    if (nbWords >= capacity) {
      overflow = true;
      // The loop goes on after the words are full so that the listing still shows the remaining
      // rows.
      continue;
    }
    sol.words[nbWords] = mkv->trans[t].label;
    if (markers) {
      run->markFrames[nbWords] = frames[i];
      run->markScores[nbWords] = cumulScores[i];
    }
    ++nbWords;
  }
  // Five words for a capacity of 3 give -3, which makes MkvNbSolPrintDec leave out both word lists
  // rather than print a partial one.
  sol.nbWords = overflow ? -capacity : nbWords;
  // The rows of a block are written in one go; they leave together.
  if (listing) std::fflush(run->out);
}

MkvNbSol* MkvNbRecoSolFind(void* user, MkvNbSol* sol, int isReference) {
  auto* run = static_cast<MkvNbReco*>(user);
  if (sol != &run->sol) run->sol = *sol;
  const MkvNbRecoOptions& opt = run->options;
  // For solution 0 without a network the buffer holds no earlier solution, so nothing is written.
  // Otherwise the pending line must go out before the alignment rows, which bypass the buffer.
  if (run->sol.number != 0 || run->net != nullptr) WriteLine(run);
  if (opt.alignement != 0 || opt.marqueurTemporel != 0) {
    std::uint32_t n = BckSyntGetAlignementTr(
        run->bckSynt, static_cast<std::uint32_t>(run->sol.number), AsU32(run->alTrans),
        MKV_NB_MAX_ALIGN, run->alScores, AsU32(run->alFrames), run->alGscores);
    AlignmentWarning(&n);
    MkvNbPrintAlign(run, static_cast<std::int32_t>(n), run->alTrans, run->alFrames, run->alScores,
                    run->alGscores);
  }
  MkvNbNxtSolToBdr(run, opt.marqueurTemporel);
  if (opt.apprentissage != 0 && isReference != 0) Append(run, " App = 1 ;");
  // Hands the word count rebuilt from the alignment back to the caller's record.
  if (sol != &run->sol) *sol = run->sol;
  return sol;
}

void MkvNbSolFromResult(MkvNbReco* run, const VitResult* r, std::int32_t number) {
  MkvNbSol& sol = run->sol;
  sol.number = number;
  sol.capacity = MKV_NB_MAX_WORDS;
  // The words live in the run record's own array, which a later alignment pass overwrites in
  // place.
  sol.words = run->solWords;
  sol.score = r->score;
  sol.bckNodes = 0;
  // An oversized result is not copied at all; the score set above is still printed.
  if (r->nbWords > MKV_NB_MAX_WORDS) {
    sol.nbWords = -MKV_NB_MAX_WORDS;
    return;
  }
  sol.nbWords = r->nbWords;
  for (std::int32_t i = 0; i < r->nbWords; ++i) run->solWords[i] = r->words[i];
}

// These values are what Dectm shows when MkvNbDecSolToBdr gets no alignment rows; otherwise the
// rows replace them. A negative word count copies nothing, and a missing array gives zeros.
void MkvNbCopyMarkers(MkvNbReco* run, const VitResult* r) {
  const std::int32_t n = r->nbWords < MKV_NB_MAX_WORDS ? r->nbWords : MKV_NB_MAX_WORDS;
  for (std::int32_t i = 0; i < n; ++i) {
    run->markFrames[i] = r->wordFrames != nullptr ? static_cast<std::int32_t>(r->wordFrames[i]) : 0;
    run->markScores[i] = r->wordScores != nullptr ? r->wordScores[i] : 0;
  }
}

void MkvNbDecSolToBdr(MkvNbReco* run, const VitBckResult* b) {
  const MkvNbRecoOptions& opt = run->options;
  if ((opt.alignement != 0 || opt.marqueurTemporel != 0) && b != nullptr && run->vit != nullptr) {
    std::uint32_t n =
        VitHlstGetBckAlignementTr(run->vit, b, AsU32(run->alTrans), MKV_NB_MAX_ALIGN, run->alScores,
                                  AsU32(run->alFrames), run->alGscores);
    AlignmentWarning(&n);
    // Calling MkvNbPrintAlign with no rows would set the word count to 0 and lose the words
    // already in run->sol.
    if (n > 0) {
      MkvNbPrintAlign(run, static_cast<std::int32_t>(n), run->alTrans, run->alFrames, run->alScores,
                      run->alGscores);
    }
  }
  MkvNbNxtSolToBdr(run, opt.marqueurTemporel);
}

void MkvNbEndBdrLine(MkvNbReco* run, const VitBckResult* b, std::int32_t dscore) {
  Append(run, " Last=1 ;");
  if (run->options.verbose != 0) {
    const int maxUsed = b != nullptr ? static_cast<int>(b->maxUsed) : 0;
    // Without an end node the frame reached is added: 5000 nodes at frame 120 print as
    // "5000/120fr", and a null b as "0/0fr".
    if (b != nullptr && b->endNode != 0) {
      Append(run, " Fnodes=%-6d ;", maxUsed);
    } else {
      Append(run, " Fnodes=%d/%dfr ;", maxUsed, b != nullptr ? static_cast<int>(b->curFrame) : 0);
    }
    const int hsize = run->vit != nullptr ? static_cast<int>(VitHlstGetPileSizeUsed(run->vit)) : 0;
    Append(run, " Hsize=%-6d ; Dscore=%-5d ;", hsize, dscore);
  }
  WriteLine(run);
}

int MkvNbAddError(MkvNbReco* run, std::int32_t code, const char* format, ...) {
  // A code outside the table is not counted but is still reported, under the name "[?]".
  if (code >= 0 && code < MKV_NB_NB_ERRORS) run->errors[code] += 1;
  std::vector<char> text(MKV_NB_ERROR_SIZE, '\0');
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(text.data(), text.size(), format, args);
  va_end(args);
  const char* name = MkvNbErrName(code);
  // Written directly, so the error can appear ahead of a solution line still waiting in the
  // buffer.
  if (run->out != nullptr) {
    std::fprintf(run->out, "%s %s -> %s \n", "!  ERROR ", name, text.data());
    std::fflush(run->out);
  }
  if (run->options.outStream == 0 || run->out == nullptr) {
    // -1 stands for the line number when no list is open, as with PRL files or the F10 stream.
    const int line = run->bdlMkv != nullptr ? BdlGetLineNum(run->bdlMkv->bdl) : -1;
    std::fprintf(stderr, "\r ERROR %s -> %s (BDL=%s LINE=%d)\n", name, text.data(), run->dataName,
                 line);
  }
  return 0;
}

void MkvNbBdlComment(Bdl* bdl) {
  auto* run = static_cast<MkvNbReco*>(BdlGetPtUser(bdl));
  // With no output open the comment is dropped; otherwise it bypasses the line buffer and leaves a
  // pending solution untouched.
  if (run == nullptr || run->out == nullptr) return;
  std::fprintf(run->out, "%s\n", BdlGetInputLine(bdl));
  std::fflush(run->out);
}
