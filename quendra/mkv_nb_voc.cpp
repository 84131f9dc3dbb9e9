// Vocabulary and syntactic class set-up of quendra.
#include "quendra/mkv_nb_voc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "dec/mkv_dsc.h"
#include "dec/vit_etsynt.h"
#include "dec/vit_hlst_acc.h"
#include "nbest/fsn3_sub.h"
#include "quendra/mkv_nb_reco.h"
#include "quendra/mkv_nb_run.h"
#include "toolkit/cmd.h"
#include "toolkit/fic.h"
#include "toolkit/smb.h"
#include "toolkit/str.h"
#include "toolkit/txt.h"

namespace {

// Texts given to the reader's checks: the reader adds the token found, what
// was expected and the position.
constexpr const char* kDecodeFormat = "\n%s - Erreur decodage %s\n";
constexpr const char* kDecodeWhat = "Correspondance sur les mots du vocabulaire";
constexpr const char* kDecodeWhere = "File /reco/halbrun/reco/src/dec/quendra";

const char* WordName(const MkvDsc* mkv, std::uint32_t word) {
  const char* name = MkvDscGetPtrMot(mkv, word);
  return name != nullptr ? name : "";
}

// Rules list: word 0 always, then every word with a name, in word order; the
// first user word of a unit is the (last) word that defined it.
unsigned DefineRulesList(MkvNbReco* run) {
  unsigned rc = SMB_ListDefine("List vocabulaire", SMB_ORDER_INSERTION, &run->codList);
  if (rc != 0) return rc;
  const MkvDsc* mkv = run->mkv;
  for (std::uint32_t w = 0; w < mkv->nbWords; ++w) {
    const char* name = WordName(mkv, w);
    if (w != 0 && name[0] == '\0') continue;
    SmbUnit* unit = nullptr;
    rc = SMB_UnitDefine(run->codList, name, &unit);
    if (rc != 0) return rc;
    unit->user1 = static_cast<std::int32_t>(w);
  }
  return 0;
}

void ReportMissingWord(const char* name) {
  std::fprintf(stderr, " ! ERROR Correspondance : Mot '%s' inexistant\n", name);
}

// One rule A = B ; whose A (a symbol or a string) has just been read. Each
// name is looked up (and reported when missing) as soon as it is read.
unsigned ReadOneRule(MkvNbReco* run, TxtReader* reader, char* errorText) {
  SmbUnit* unitA = SMB_UnitFind(run->codList, reader->token);
  if (unitA == nullptr) ReportMissingWord(reader->token);
  unsigned kind = 0;
  unsigned rc =
      TXT_GetDelim(reader, "=", &kind, errorText, kDecodeFormat, kDecodeWhat, kDecodeWhere);
  if (rc != 0) return rc;
  rc = TXT_GetToken(reader, TXT_SYMBOL | TXT_STRING, &kind, errorText, kDecodeFormat, kDecodeWhat,
                    kDecodeWhere);
  if (rc != 0) return rc;
  SmbUnit* unitB = SMB_UnitFind(run->codList, reader->token);
  if (unitB == nullptr) ReportMissingWord(reader->token);
  // B's position in the list counted from 0: its word number when the names
  // are distinct.
  if (unitA != nullptr && unitB != nullptr) unitA->user1 = unitB->rank - 1;
  return TXT_GetDelim(reader, ";", &kind, errorText, kDecodeFormat, kDecodeWhat, kDecodeWhere);
}

// Reads rules until a token that is neither a symbol nor a string; after it
// only the end of the data may come.
unsigned ReadRules(MkvNbReco* run, TxtReader* reader, char* errorText) {
  for (;;) {
    unsigned kind = 0;
    unsigned rc = TXT_ReadToken(reader, &kind, errorText);
    if (rc != 0) return rc;
    if (kind == TXT_SYMBOL || kind == TXT_STRING) {
      rc = ReadOneRule(run, reader, errorText);
      if (rc != 0) return rc;
      continue;
    }
    if (kind == TXT_END_OF_DATA) return 0;
    rc = TXT_ReadToken(reader, &kind, errorText);
    if (rc == 0 && kind == TXT_END_OF_DATA) return 0;
    std::string format = kDecodeFormat;
    format += "\tDonnees non conformes, fin de fichier attendue.\n";
    TXT_ErrorMess(reader, errorText, format.c_str(), kDecodeWhat, kDecodeWhere);
    return MKV_NB_ERR_CODAGE;
  }
}

void CopyText(char* dst, int size, const char* text) {
  if (dst == nullptr || size <= 0) return;
  std::snprintf(dst, static_cast<std::size_t>(size), "%s", text);
}

// Entry states of the classes: all of them, or those a pattern of the
// option matches, in class order and each once.
void InitEntryStates(MkvNbReco* run, const CmdEntry* classes) {
  const MkvDsc* mkv = run->mkv;
  std::free(run->etInit);
  run->etInit = nullptr;
  run->nbEtInit = static_cast<std::int32_t>(mkv->nbClasses);
  if (run->nbEtInit > 0) {
    run->etInit = static_cast<std::uint32_t*>(std::calloc(mkv->nbClasses, sizeof(std::uint32_t)));
  }
  if (run->etInit == nullptr) {
    run->nbEtInit = 0;
    return;
  }
  const bool selected = classes != nullptr && classes->present != 0;
  std::vector<char> chosen(mkv->nbClasses, selected ? 0 : 1);
  if (selected) {
    for (const CmdValue* v = classes->values; v != nullptr; v = v->next) {
      for (std::uint32_t c = 0; c < mkv->nbClasses; ++c) {
        int match = 0;
        const char* name = MkvDscGetPtrSynt(mkv, c);
        if (STR_MatchWild(name != nullptr ? name : "", v->text, &match) == 0 && match != 0) {
          chosen[c] = 1;
        }
      }
    }
  }
  std::int32_t count = 0;
  for (std::uint32_t c = 0; c < mkv->nbClasses; ++c) {
    if (chosen[c] != 0) run->etInit[count++] = mkv->classes[c].entryState;
  }
  run->nbEtInit = count;
}

void InitBackTracking(MkvNbReco* run) {
  run->etSynt = nullptr;
  if (run->options.aller <= 0 || run->options.preValBck == 0) return;
  run->etSynt = VitEtSyntGet(run->mkv, static_cast<std::uint32_t>(run->nbEtInit), run->etInit);
  if (run->etSynt == nullptr) return;
  VitHlstSetEtBack(run->vit, VitEtSyntGetEtBack(run->etSynt), VitEtSyntGetPtBack(run->etSynt),
                   VitEtSyntGetMaxHash(run->etSynt));
}

int InitTransitionWords(MkvNbReco* run, char* errorText) {
  const MkvDsc* mkv = run->mkv;
  std::free(run->trWords);
  run->trWords = static_cast<std::uint32_t*>(
      std::calloc(mkv->nbEmptyTrans > 0 ? mkv->nbEmptyTrans : 1, sizeof(std::uint32_t)));
  if (run->trWords == nullptr) {
    CopyText(errorText, MKV_NB_ERROR_TEXT_SIZE, "Allocating transition words: Memory!");
    return -1;
  }
  for (std::uint32_t t = 0; t < mkv->nbEmptyTrans; ++t) {
    run->trWords[t] = MkvNbCodeWord(run, mkv->trans[t].label);
  }
  return 0;
}

// Ties the network's units to the model's word numbers. With coding rules,
// a word that the rules send to word 0 gets no name (it never reaches the
// network).
int MapNetworkVocabulary(MkvNbReco* run, char* errorText) {
  const MkvDsc* mkv = run->mkv;
  std::vector<const char*> names;
  try {
    names.assign(mkv->nbWords, nullptr);
  } catch (const std::bad_alloc&) {
    std::fputs("Erreur a l'allocation pour le codage\n", stderr);
    CopyText(errorText, MKV_NB_ERROR_TEXT_SIZE,
             "Mapping vocabulary to fsn: Erreur a l'allocation pour le codage");
    return -1;
  }
  for (std::uint32_t w = 1; w < mkv->nbWords; ++w) {
    names[w] = WordName(mkv, w);
    if (run->options.codage != nullptr && run->codList != nullptr) {
      const SmbUnit* unit = SMB_UnitFind(run->codList, names[w]);
      if (unit != nullptr && unit->user1 == 0) names[w] = nullptr;
    }
  }
  char fsnError[FSN_ERROR_TEXT_SIZE] = "";
  if (fsn_prepvoc(run->net, static_cast<std::int32_t>(mkv->nbWords), names.data(), fsnError) != 0) {
    if (errorText != nullptr) {
      std::snprintf(errorText, MKV_NB_ERROR_TEXT_SIZE, "Mapping vocabulary to fsn: %s", fsnError);
    }
    return -1;
  }
  return 0;
}

}  // namespace

unsigned MkvNbRecoLectureCodage(MkvNbReco* run) {
  std::vector<char> errorText(TXT_ERROR_TEXT_SIZE, '\0');
  unsigned rc = FIC_FullName(".cod", run->modelName, run->codName, MKV_NB_NAME_SIZE);
  if (rc == 0) rc = FIC_FullName(run->options.codage, run->codName, run->codName, MKV_NB_NAME_SIZE);
  if (rc != 0) {
    std::snprintf(errorText.data(), errorText.size(), "Nom de fichier incorrect '%s'\n",
                  run->options.codage);
  }
  if (rc == 0) {
    rc = DefineRulesList(run);
    if (rc != 0) std::snprintf(errorText.data(), errorText.size(), "Memory!\n");
  }
  TxtReader* reader = nullptr;
  if (rc == 0) rc = TXT_Open(run->codName, "", nullptr, nullptr, errorText.data(), &reader);
  if (rc == 0) rc = ReadRules(run, reader, errorText.data());
  if (reader != nullptr) {
    const unsigned closeRc = TXT_Close(reader);
    if (rc == 0) rc = closeRc;
  }
  if (rc != 0) std::fprintf(stderr, "ABORT (TXT) : %s", errorText.data());
  return rc;
}

void MkvNbRecoInitListeRef(MkvNbReco* run) {
  if (SMB_ListDefine("nom", SMB_ORDER_INSERTION, &run->refList) != 0) {
    run->refList = nullptr;
    std::fputs("Erreur a la la determination de la liste de symboles du modele\n", stderr);
    return;
  }
  for (std::uint32_t w = 1; w < run->mkv->nbWords; ++w) {
    SmbUnit* unit = nullptr;
    SMB_UnitDefine(run->refList, WordName(run->mkv, w), &unit);
  }
}

int MkvNbRecoInitClasseSynt(MkvNbReco* run, const CmdEntry* classes, char* errorText) {
  // Without a buffer of the caller's, a failure ends the run here.
  char own[MKV_NB_ERROR_TEXT_SIZE];
  char* err = errorText != nullptr ? errorText : own;
  err[0] = '\0';
  InitEntryStates(run, classes);
  InitBackTracking(run);
  if (run->net == nullptr && run->options.apprentissage == 0 && run->options.solutions == 1) {
    VitHlstSetMaxNodesByState(run->vit, 1);
  }
  int rc = InitTransitionWords(run, err);
  if (rc == 0 && run->net != nullptr) rc = MapNetworkVocabulary(run, err);
  if (rc != 0 && errorText == nullptr) FatalError("%s", own);
  return rc;
}

std::uint32_t MkvNbCodeWord(const MkvNbReco* run, std::uint32_t word) {
  if (run->options.codage == nullptr || run->codList == nullptr) return word;
  const char* name = MkvDscGetPtrMot(run->mkv, word);
  if (name == nullptr) return word;
  const SmbUnit* unit = SMB_UnitFind(run->codList, name);
  if (unit == nullptr) return word;  // no mapping: the label stays
  return static_cast<std::uint32_t>(unit->user1);
}

void* MkvNbSyntAddWord(void* user, void* node, std::uint32_t word) {
  auto* run = static_cast<MkvNbReco*>(user);
  if (node == nullptr) return fsn_root(run->net, nullptr);
  return fsn_decode(run->net, static_cast<FsnNode*>(node), static_cast<std::int32_t>(word),
                    nullptr);
}

int MkvNbIsPhraseComplet(void* user, void* node) {
  auto* run = static_cast<MkvNbReco*>(user);
  return fsn_isleaf(run->net, static_cast<FsnNode*>(node), nullptr) != 0 ? 1 : 0;
}

FsnNode* MkvNbSyntAddWord(MkvNbReco* run, FsnNode* node, std::int32_t word) {
  return static_cast<FsnNode*>(
      MkvNbSyntAddWord(static_cast<void*>(run), node, static_cast<std::uint32_t>(word)));
}

int MkvNbIsPhraseComplet(MkvNbReco* run, FsnNode* node) {
  return MkvNbIsPhraseComplet(static_cast<void*>(run), static_cast<void*>(node));
}
