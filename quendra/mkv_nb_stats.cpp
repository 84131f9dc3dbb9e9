// Statistics and summary of a quendra run.
#include "quendra/mkv_nb_stats.h"

#include <algorithm>

#include "dec/mkv_dsc.h"
#include "dec/pdf_sub.h"
#include "dec/vit_etsynt.h"
#include "dec/vit_etsyntfwd.h"
#include "dec/vit_hlst.h"
#include "dec/vit_hlst_acc.h"
#include "dec/vit_hlst_res.h"
#include "dec/vit_pile.h"
#include "quendra/mkv_nb_bdr.h"
#include "quendra/mkv_nb_reco.h"

// Adds up utterance figures and writes the closing summary of a run. Utterance and run totals
// share one record type: both start from zero here, and MkvNbRecoCumulStats folds the first into
// the second. The printing functions change neither the totals nor the run record, so the same
// summary can go to several streams. They should run after the last utterance, because the final
// sizes, error counts and totals are read at the moment of printing. A missing decoder, model or
// tracking table leaves lines out or changes their wording.
int MkvNbRecoInitStats(MkvNbRecoStats* stats) {
  *stats = MkvNbRecoStats{};
  return 0;
}

// Frames and time are sums, but node counts are peaks. From zeroed totals, utterances of 300
// frames, 600 ms, 5000 forward nodes and 200 frames, 500 ms, 4000 nodes give 2 records, 500
// frames, 1100 ms and 5000 nodes.
void MkvNbRecoCumulStats(MkvNbRecoStats* totals, const MkvNbRecoStats* utterance) {
  totals->records += 1;
  totals->frames += utterance->frames;
  totals->cpuMs += utterance->cpuMs;
  totals->fwdNodes = std::max(totals->fwdNodes, utterance->fwdNodes);
  totals->bckNodes = std::max(totals->bckNodes, utterance->bckNodes);
}

// The decoder figures are read through its accessors; a run whose decoder
// could not be made writes only the option values.
void MkvNbRecoPrintoptions(FILE* out, VitHlst* decoder, const MkvNbRecoOptions* options,
                           const char* /*name*/) {
  std::fprintf(out, "!  -> Viterbi using an active states list\n");
  if (decoder != nullptr) {
    const PdfVar* pdf = VitHlstGetPdfVar(decoder);
    const int block = pdf != nullptr ? static_cast<int>(pdf->block) : 0;
    // A block of 0, which also stands for a decoder without pdf data, drops the line.
    if (block > 0)
      std::fprintf(out, "!  -> Computing Pdf's on demand using %d frame blocks\n", block);
    const int beam = VitHlstGetHeurisBeam(decoder);
    // The beam comes from the decoder, whereas the two state limits are the option values.
    if (beam > 0) {
      std::fprintf(out, "!  -> Beam Search Heuristic = %d, etats actifs [%d %d].\n", beam,
                   options->minStates, options->maxStates);
    }
    // "Initial" is the option and "Final" the decoder's present size, so the pair is informative
    // only once decoding is over. The mask in this line is the one StartUp stored back from the
    // decoder.
    const int pileMax = static_cast<int>(VitHlstGetPileSizeMax(decoder));
    if (pileMax > 0) {
      std::fprintf(out,
                   "!  -> Syntaxic Path Decoding Heap Sizes : Initial = %d ; Final = %d , Pruning "
                   "every %d ; framesWord mask = 0x%x\n",
                   options->pile, pileMax, VitHlstGetPileFreqPurge(decoder),
                   static_cast<unsigned>(options->mskNumMot));
    }
    const int maxWord = static_cast<int>(VitHlstGetMaxWord(decoder));
    if (maxWord > 0) {
      std::fprintf(out, "!  -> Buffer for recognized word's list : Initial = %d ; Final = %d\n",
                   options->resultats, maxWord);
    }
  }
  // Written with or without a decoder; only the pruning period then falls back from the decoder's
  // figure to the option.
  std::fprintf(out,
               "!  -> NBest parameters : Forward = %d nodes , Backward =%d nodes ; Delta %d/fr, "
               "Pruning every %d Fr ; %d asked solutions \n",
               options->aller, options->retour, options->delta,
               decoder != nullptr ? VitHlstGetFreqPurgeBck(decoder) : options->purgeBck,
               options->solutions);
}

static void PrintModelLines(FILE* out, const MkvNbReco* run) {
  const MkvDsc* mkv = run->mkv;
  std::fprintf(out, "!  -> Model : %s\n", run->modelName);
  // Word 0 is left out of the word count, as it is from the reference list and the network
  // vocabulary: nbWords 1001 prints 1000.
  if (mkv != nullptr) {
    std::fprintf(out, "!  -> %d states , %d transitions (with empty %d) for %d words\n",
                 static_cast<int>(mkv->nbStates), static_cast<int>(mkv->nbTrans),
                 static_cast<int>(mkv->nbEmptyTrans), static_cast<int>(mkv->nbWords) - 1);
  }
  // The table is absent when the forward node count is not positive, when preValBck is 0, or when
  // VitEtSyntGet returned null.
  if (run->etSynt != nullptr) {
    std::fprintf(out, "!  -> Precompiled BackTracking : size = %d nodes , %d precompiled states \n",
                 static_cast<int>(VitEtSyntGetMaxHash(run->etSynt)),
                 static_cast<int>(VitEtSyntGetEtatsPreCompute(run->etSynt)));
  } else {
    std::fprintf(out, "!  -> Without precompiled BackTracking \n");
  }
  // StartUp requests this table only for partial end decoding.
  if (run->etSyntFwd != nullptr) {
    std::fprintf(out,
                 "!  -> Precompiled FwdTracking (for partial decodage) : size = %d nodes , %d "
                 "precompiled states \n",
                 static_cast<int>(VitEtSyntFwdGetMaxHash(run->etSyntFwd)),
                 static_cast<int>(VitEtSyntFwdGetEtatsPreCompute(run->etSyntFwd)));
  } else {
    std::fprintf(out, "!  -> Without precompiled  FwdTracking (for partial decodage)\n");
  }
  if (mkv != nullptr && mkv->pdfDsc != nullptr) {
    const PdfDsc* pdf = mkv->pdfDsc;
    std::fprintf(out, "!  -> %d Pdf with %d gaussian functions (%d coefficients) .\n",
                 static_cast<int>(pdf->nbPdf), static_cast<int>(pdf->nbGauss),
                 static_cast<int>(pdf->nbCoef));
  }
}

static void PrintErrorLines(FILE* out, const MkvNbReco* run) {
  long total = 0;
  for (int code = 0; code < MKV_NB_NB_ERRORS; ++code) {
    const int count = run->errors[code];
    // Codes that never occurred get no line. Counts of 2 and 1 under two codes give two lines and
    // then a TOTAL of 3; with no errors at all, the single line NO ERROR is written.
    if (count == 0) continue;
    std::fprintf(out, "!  ->  ERRORS : %-4d %s .\n", count, MkvNbErrName(code));
    total += count;
  }
  if (total > 0) {
    std::fprintf(out, "!  ->  ERRORS : %-4d %s .\n", static_cast<int>(total), "TOTAL");
  } else {
    std::fprintf(out, "!  ->  NO ERROR \n");
  }
}

void MkvNbRecoPrintMkvInfo(FILE* out, const MkvNbReco* run) {
  PrintModelLines(out, run);
  PrintErrorLines(out, run);
}

void MkvNbRecoPrintStats(FILE* out, const MkvNbRecoStats* totals) {
  const double seconds = totals->cpuMs / 1000.0;
  // The cast keeps the fraction that an integer division would lose, and a run without frames
  // prints 0.00 instead of dividing by zero. 1100 ms over 500 frames prints 1.100s and 2.20 ms/fr.
  const double msPerFrame =
      totals->frames > 0 ? static_cast<double>(totals->cpuMs) / totals->frames : 0.0;
  std::fprintf(out,
               "!  -> Global statistics : %d records, %d frames %.3fs -> %.2f ms/fr , Max : %d "
               "nodes Forward, %d nodes Backward  \n",
               totals->records, totals->frames, seconds, msPerFrame, totals->fwdNodes,
               totals->bckNodes);
}
