// One run of quendra: start-up in the fixed order, input loop, summary,
// release.
#include "quendra/mkv_nb_run.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dec/mkv_dsc.h"
#include "dec/mkv_gkx.h"
#include "dec/mkv_gkz.h"
#include "dec/vit_etsynt.h"
#include "dec/vit_etsyntfwd.h"
#include "dec/vit_hlst.h"
#include "dec/vit_hlst_acc.h"
#include "dec/vit_pile.h"
#include "nbest/fsn3_sub.h"
#include "nbest/mnbs_synt.h"
#include "quendra/mkv_nb_bdr.h"
#include "quendra/mkv_nb_input.h"
#include "quendra/mkv_nb_reco.h"
#include "quendra/mkv_nb_stats.h"
#include "quendra/mkv_nb_voc.h"
#include "speechdata/bdlMkv.h"
#include "toolkit/cmd.h"
#include "toolkit/fic.h"
#include "toolkit/smb.h"

namespace {

// Takes one recognition run from the command line to its exit status. The run record carries all
// shared state: options are parsed into it first, then StartUp adds the model, network, coding
// rules, decoder and utterance record in an order where later steps read what earlier ones stored.
// StartUp answers -1 to go on, and other values become the exit status. After the input loop the
// summary goes to the result output, which is opened at that point if the loop left it unopened.
// Each return from MkvNbRecoMain passes through FreeRun, while FatalError ends the process without
// it.
constexpr int kErrSize = 4096;

// Releases what the run built, in the order of the end of run; each part
// may be missing. The output is closed unless it is standard output.
void FreeRun(MkvNbReco* run, MkvNbRecoCommand* cmd) {
  if (run != nullptr) {
    // On a normal end this pointer is already null, because MkvNbRecoMain releases the record
    // before writing the summary.
    BdlMkvFreeUtt(run->utt);
    run->utt = nullptr;
    // The decoder is released before the model it was built on and before the tracking tables
    // whose addresses SetUp steps handed to it.
    VitHlstFreeMemory(run->vit);
    BckSyntFree(run->bckSynt);
    MkvDscFreeMemory(run->mkv);
    if (run->refList != nullptr) SMB_ListDelete(&run->refList);
    if (run->codList != nullptr) SMB_ListDelete(&run->codList);
    VitEtSyntFreeMemory(run->etSynt);
    VitEtSyntFwdFreeMemory(run->etSyntFwd);
    fsn_free(run->net);
    if (run->search != nullptr) FIC_FindEnd(run->search);
    BdlMkvFree(run->bdlMkv);
    if (run->out != nullptr && run->out != stdout) std::fclose(run->out);
    // The record itself goes last, since the lines above still read its fields.
    MkvNbFree(run);
  }
  CMD_Free(cmd->command);
  cmd->command = nullptr;
}

// Syntax network: the -Syntaxe value completed from the model name (its
// directory, ".seq"), then allocation and loading.
void LoadNetwork(MkvNbReco* run) {
  // The first call builds a default name from the model name; the second completes the -Syntaxe
  // value with it. seqName is both default and target of the second call, so the order cannot be
  // swapped.
  FIC_FullName(".seq", run->modelName, run->seqName, sizeof run->seqName);
  FIC_FullName(run->options.syntaxe, run->seqName, run->seqName, sizeof run->seqName);
  char err[kErrSize] = {0};
  run->net = fsn_alloc(err);
  if (run->net == nullptr) FatalError("Allocating fsn data: %s", err);
  if (fsn_load(run->net, run->seqName, err) != 0) FatalError("Loading seqfile: %s", err);
}

// Decoder and N-best layer, in the order the decoder expects its settings.
// false after its message when a part cannot be made.
bool SetUpDecoder(MkvNbReco* run) {
  MkvNbRecoOptions& o = run->options;
  // Either setting alone turns the extended decoder on. With no partial end, purgePile -1 gives 0,
  // while any other value, 0 included, gives 1.
  const std::uint32_t extended = o.partialEnd || o.purgePile != -1 ? 1 : 0;
  run->vit = VitHlstAllocMemoryExt(run->mkv, static_cast<std::uint32_t>(o.bloc), 2,
                                   static_cast<std::uint32_t>(o.pile),
                                   static_cast<std::uint32_t>(o.resultats), extended);
  if (run->vit == nullptr) {
    std::fprintf(stderr, "\nErreur allocation memoire pour decodage de Viterbi.\n");
    // The returned pointer replaces the one just released, which FreeRun would otherwise pass to
    // MkvDscFreeMemory again. The later failures leave the model to FreeRun.
    run->mkv = MkvDscFreeMemory(run->mkv);
    return false;
  }
  VitHlstSetHeurEx(run->vit, o.heuristique, o.minStates, o.maxStates);
  // Success means getting exactly the number of nodes asked for; any other count gives up the run.
  if (VitHlstAllocNodesBck(run->vit, static_cast<std::uint32_t>(o.aller)) !=
      static_cast<std::uint32_t>(o.aller)) {
    std::fprintf(stderr, "\n Manque de memoire pour l'allocation de la passe aller\n");
    return false;
  }
  VitHlstSetFreqPurgeBck(run->vit, o.purgeBck);
  VitHlstSetPileFreqPurge(run->vit, o.purgePile);
  const bool net = run->net != nullptr;
  // These typed constants pick one of the two overloads of each function. An overloaded name could
  // not stand directly beside nullptr in the conditional below.
  const BckSyntAddWordCB addWord = MkvNbSyntAddWord;
  const BckSyntIsSolOkCB isSolOk = MkvNbIsPhraseComplet;
  // Without a network both syntax callbacks are null, while MkvNbRecoSolFind is passed in either
  // case.
  run->bckSynt = BckSyntInit(net ? addWord : nullptr, net ? isSolOk : nullptr, MkvNbRecoSolFind,
                             static_cast<std::uint32_t>(o.retour));
  if (run->bckSynt == nullptr) {
    std::fprintf(stderr, "\nErreur allocation memoire pour la passe retour.\n");
    return false;
  }
  BckSyntSetDeltaScoreMax(run->bckSynt, o.delta);
  return true;
}

// The summary: settings, model and errors, totals.
void PrintSummary(MkvNbReco* run, FILE* out) {
  MkvNbRecoPrintoptions(out, run->vit, &run->options, run->modelName);
  MkvNbRecoPrintMkvInfo(out, run);
  MkvNbRecoPrintStats(out, &run->runStats);
  std::fflush(out);
}

// Start-up from the model to the utterance record; the exit status when the
// run cannot go on, else -1.
int StartUp(MkvNbReco* run, MkvNbRecoCommand* cmd) {
  MkvNbRecoOptions& o = run->options;
  const char* model = cmd->argModele->values != nullptr ? cmd->argModele->values->text : "";
  std::snprintf(run->modelName, sizeof run->modelName, "%s", model);
  // The default extension is ".gkz" unless the option asks for GKX, so it also applies when no
  // model kind was given.
  FIC_FullName(run->modelName, o.typeModele == MKV_NB_MODELE_GKX ? ".gkx" : ".gkz", run->modelName,
               sizeof run->modelName);
  run->mkv = MkvNbRecoLectureModele(&o, run->modelName);
  if (run->mkv == nullptr) {
    std::fprintf(stderr, "Error when reading '%s' \n", run->modelName);
    return 255;
  }
  if (!o.outStream) std::fprintf(stderr, "!  -> Loading <%s> OK.\n", run->modelName);
  if (o.syntaxe != nullptr) LoadNetwork(run);
  // The rules must be loaded before MkvNbRecoInitClasseSynt, which recodes the transition labels
  // and filters the network vocabulary through codList.
  if (o.codage != nullptr && MkvNbRecoLectureCodage(run) != 0) return 255;
  if (o.apprentissage) MkvNbRecoInitListeRef(run);
  // This 0 is an exit status, not a signal to go on: the caller stops on any value of 0 or more.
  if (!SetUpDecoder(run)) return 0;
  char err[MKV_NB_ERROR_TEXT_SIZE] = {0};
  // Needs the decoder, since it installs the back-tracking tables there, and the network, whose
  // units it ties to the model's words.
  if (MkvNbRecoInitClasseSynt(run, cmd->optClassesSyntaxiques, err) != 0) FatalError("%s", err);
  // The value the decoder returns replaces the requested one, so the summary prints the former.
  o.mskNumMot = static_cast<std::int32_t>(
      VitHlstSetMskNumMot(run->vit, static_cast<std::uint32_t>(o.mskNumMot)));
  if (o.partialEnd) {
    run->etSyntFwd = VitEtSyntFwdGet(run->mkv, 0, nullptr);
    VitHlstSetFwdSyntFact(run->vit, VitEtSyntFwdGetEtBack(run->etSyntFwd));
  }
  run->utt = BdlMkvAllocUtt();
  if (run->utt == nullptr) FatalError("Allocating the utterance record");
  return -1;
}

}  // namespace

// Stops at the first difference or at a shared terminator, so neither text is read past its end.
// ".gkx" against ".GKX" gives 0; ".gk" against ".GKX" gives 0 - 88 = -88. The unsigned char casts
// matter because toupper is undefined for negative values other than EOF.
int MkvNbRecoICmp(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const int ca = std::toupper(static_cast<unsigned char>(*a));
    const int cb = std::toupper(static_cast<unsigned char>(*b));
    if (ca != cb || ca == 0) return ca - cb;
  }
}

MkvDsc* MkvNbRecoLectureModele(const MkvNbRecoOptions* options, const char* path) {
  std::int32_t kind = options->typeModele;
  if (kind == MKV_NB_MODELE_NONE) {
    const char* dot = std::strrchr(path, '.');
    const char* slash = std::strrchr(path, '/');
    // A dot before the last slash belongs to a directory: "/a.gkx/base" has no extension and ends
    // in the unknown format message.
    if (dot != nullptr && (slash == nullptr || dot > slash)) {
      if (MkvNbRecoICmp(dot, ".GKX") == 0) kind = MKV_NB_MODELE_GKX;
      if (MkvNbRecoICmp(dot, ".GKZ") == 0) kind = MKV_NB_MODELE_GKZ;
    }
  }
  if (kind == MKV_NB_MODELE_GKX) return MkvDscReadFromGkx(path);
  if (kind == MKV_NB_MODELE_GKZ) return MkvDscReadFromGkz(path);
  std::fprintf(stderr, "\nErreur, format du modele inconnu.\n");
  return nullptr;
}

void FatalError(const char* format, ...) {
  std::fputs("\n### Erreur: ###\n", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputs("###############\n", stderr);
  std::fflush(stderr);
  // exit flushes and closes the open stdio streams, but destructors of local objects in the
  // callers do not run.
  std::exit(1);
}

int MkvNbRecoMain(int argc, char** argv) {
  MkvNbRecoCommand cmd{};
  MkvNbReco* run = MkvNbRecoAlloc();
  if (run == nullptr) FatalError("Allocating the run record");
  MkvNbRecoInitOptions(&run->options);
  MkvNbRecoInitStats(&run->uttStats);
  MkvNbRecoInitStats(&run->runStats);
  cmd.argc = argc;
  cmd.argv = argv;
  MkvNbRecoDefineCommand(&cmd);
  int status = 0;
  // Both the return code and the status must be right to go on. Status -1 also prints the usage
  // text; all these cases exit with 0.
  if (CMD_ParseNoInterac(cmd.command, argc, argv, nullptr, &status, 1) != 0 || status != 1) {
    if (status == -1) std::fprintf(stderr, "\n\n%s\n\n", quendradoc);
    FreeRun(run, &cmd);
    return 0;
  }
  if (MkvNbRecoParseOptions(&cmd, &run->options) == -1) {
    FreeRun(run, &cmd);
    return 0;
  }
  std::snprintf(run->dataName, sizeof run->dataName, "%s", run->options.bdl ? ".bdl" : ".f10");
  if (const int exitStatus = StartUp(run, &cmd); exitStatus >= 0) {
    FreeRun(run, &cmd);
    return exitStatus;
  }
  if (run->options.bdl) {
    MkvNbRecoTraiteListes(run, &cmd);
  } else {
    MkvNbRecoTraiteFichiers(run, &cmd);
  }
  BdlMkvFreeUtt(run->utt);
  run->utt = nullptr;
  // The summary needs an output even when the input loop opened none; failing to open it gives
  // 255.
  if (run->out == nullptr && ChkOpenBdrOut(run, &cmd, run->dataName) != 0) {
    FreeRun(run, &cmd);
    return 255;
  }
  PrintSummary(run, run->out);
  // With outStream set, the summary is written to run->out alone.
  if (!run->options.outStream) PrintSummary(run, stdout);
  FreeRun(run, &cmd);
  return 0;
}
