// Options of quendra: declaration, defaults, minima and consistency rules.
#include "quendra/mkv_nb_options.h"

#include <cstdio>

namespace {

// Numeric definition texts are formatted here just before their
// declaration; the command-line module keeps its own copy.
char tmpMes[1024];

// A flag entry given on the command line in its plain form.
bool MkvNbRecoIsSet(const CmdEntry* entry) {
  // A null handle counts as absent, so an entry can be tested without knowing whether its
  // declaration succeeded. The "-noXxx" form fails this test too, which leaves the field at its
  // default unless the caller also checks MkvNbRecoIsNegated.
  return entry != nullptr && entry->present && !entry->negated;
}

// Tells an explicit "-noXxx" from an option left out. Both fail MkvNbRecoIsSet, but the explicit
// form has to override a default that is switched on, such as preValBck = 1 or purgeBck = 16.
bool MkvNbRecoIsNegated(const CmdEntry* entry) {
  return entry != nullptr && entry->present && entry->negated;
}

// Leading sign and digits of text as a decimal integer, 0 without digits.
// Values beyond the 32-bit range stop at its ends.
std::int32_t MkvNbRecoReadInt(const char* text) {
  // text must not be null. Blanks are not skipped, so " 12" reads as 0, and reading stops at the
  // first other character, so "12K" reads as 12.
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  std::int64_t value = 0;
  // The limit is a magnitude: 2147483648 for a negative number, 2147483647 otherwise. It is worked
  // out in 64 bits because the first of these does not fit in 32.
  const std::int64_t limit = negative ? -static_cast<std::int64_t>(INT32_MIN) : INT32_MAX;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    // Clamping at each digit, not once at the end, keeps value * 10 + 9 inside 64 bits however
    // many digits follow. "9999999999" reaches 999999999, then 9999999999, and is cut to
    // 2147483647.
    if (value > limit) value = limit;
  }
  // The sign is applied before narrowing, since 2147483648 fits in 32 bits only once negated.
  return static_cast<std::int32_t>(negative ? -value : value);
}

// format must hold exactly one %d. number goes into the declared text and nowhere else here; the
// field itself gets its default from MkvNbRecoInitOptions, so a changed default has to be changed
// in both places.
unsigned MkvNbRecoDeclareNum(CmdCommand* command, const char* format, int number,
                             unsigned short flags, CmdEntry** entry) {
  std::snprintf(tmpMes, sizeof tmpMes, format, number);
  return CMD_Option(command, tmpMes, flags, entry);
}

}  // namespace

// The record is cleared first, so switches not listed below start at 0. MkvNbRecoParseOptions
// relies on this: it sets most switches to 1 when given and leaves them alone otherwise, so this
// call must come before it.
void MkvNbRecoInitOptions(MkvNbRecoOptions* options) {
  *options = MkvNbRecoOptions{};
  options->typeModele = MKV_NB_MODELE_NONE;
  options->heuristique = 30;
  options->minStates = 0;
  options->maxStates = 2000000;
  options->bloc = 4;
  options->pile = 100;
  // -1 also lets MkvNbRecoParseOptions see that no period is in force when -PartialEnd needs one.
  options->purgePile = -1;
  options->resultats = 10;
  options->solutions = 1;
  // This lattice size lasts as long as the run needs a lattice; a plain one-best run has it set to
  // 0 by the last rule of MkvNbRecoParseOptions.
  options->aller = 3000000;
  options->delta = 200;
  options->retour = 50000;
  options->purgeBck = 16;
  // With prevalidation on, the consistency rules set purgeBck to -1, so the period of 16 above
  // takes effect when prevalidation ends up off, for instance with -Alignement.
  options->preValBck = 1;
  options->syntaxe = nullptr;
  options->codage = nullptr;
  options->mskNumMot = 0;
}

unsigned MkvNbRecoDefineCommand(MkvNbRecoCommand* cmd) {
  constexpr unsigned short kValue = 0;
  constexpr unsigned short kSwitch = CMD_VALUE_FORBIDDEN;
  // A negatable entry can come back present and negated, the state MkvNbRecoIsNegated looks for.
  constexpr unsigned short kSwitchNo = CMD_VALUE_FORBIDDEN | CMD_NEGATABLE;
  // Here the entry may also be present without a value. MkvNbRecoGetOptionValue then leaves the
  // field unchanged, so the field must already hold the period meant by the bare option.
  constexpr unsigned short kOptionalNo = CMD_VALUE_OPTIONAL | CMD_NEGATABLE;
  constexpr unsigned short kList = CMD_VALUE_LIST;
  constexpr unsigned short kOptionalList = CMD_VALUE_OPTIONAL | CMD_VALUE_LIST;

  // Cleared first, so that no stray pointer remains if CMD_Define fails without storing one.
  cmd->command = nullptr;
  unsigned code = CMD_Define(nullptr, &cmd->command);
  // Without a command there is nothing to attach entries to, so this failure ends the declaration
  // at once.
  if (code != 0) return code;
  CmdCommand* c = cmd->command;

  CMD_Option(c, "GKX(monogaussien)", kSwitch, &cmd->optGkx);
  CMD_Option(c, "GKZ(multigaussien)", kSwitch, &cmd->optGkz);
  CMD_Option(c, "Bloc(de trames pour calcul gaussiennes [4])", kValue, &cmd->optBloc);
  MkvNbRecoDeclareNum(c, "Heuristique(Beam search)[%d]", 30, kValue, &cmd->optHeuristique);
  MkvNbRecoDeclareNum(c, "Min states for Heu[%d]", 0, kValue, &cmd->optMin);
  MkvNbRecoDeclareNum(c, "Max states for Heu[%d]", 2000000, kValue, &cmd->optMax);
  MkvNbRecoDeclareNum(c, "Pile syntaxique(taille initiale)[%d]", 100, kValue, &cmd->optPile);
  MkvNbRecoDeclareNum(c, "PurgePile(frequence en trames)[%d]", 8, kOptionalNo, &cmd->optPurgePile);
  MkvNbRecoDeclareNum(c, "Resultats(Nb max de mots)[%d]", 10000, kValue, &cmd->optResultats);
  MkvNbRecoDeclareNum(c, "Solutions(demandees)[%d]", 1, kValue, &cmd->optSolutions);
  // The K belongs to the displayed text: "[50K]" stands for the default of 50000. A typed value is
  // not multiplied, so -Retour=60 asks for 60 nodes.
  MkvNbRecoDeclareNum(c, "Retour(Noeuds passe retour)[%dK]", 50, kValue, &cmd->optRetour);
  MkvNbRecoDeclareNum(c, "Aller(Noeuds passe aller)[%dK]", 3000, kValue, &cmd->optAller);
  MkvNbRecoDeclareNum(c, "Delta(score maximum par trame explore)[%d]", 200, kValue, &cmd->optDelta);
  CMD_Option(c, "AnyResult(quelque soit l'etat final)", kSwitch, &cmd->optAnyResult);
  CMD_Option(c, "InStream(Input F10 sur stdin)", kSwitch, &cmd->optInStream);
  CMD_Option(c, "OutStream", kSwitch, &cmd->optOutStream);
  CMD_Option(c, "Alignement(Production)", kSwitch, &cmd->optAlignement);
  CMD_Option(c, "Apprentissage (premiere solution en tete)", kSwitch, &cmd->optApprentissage);
  CMD_Option(c, "Verbose", kSwitch, &cmd->optVerbose);
  CMD_Option(c, "MarqueurTemporel", kSwitch, &cmd->optMarqueurTemporel);
  CMD_Option(c, "ScoreTemporel", kSwitch, &cmd->optScoreTemporel);
  CMD_Option(c, "Select", kSwitchNo, &cmd->optSelect);
  MkvNbRecoDeclareNum(c, "PurgeBck(frequence en trames)[%d]", 16, kOptionalNo, &cmd->optPurgeBck);
  CMD_Option(c, "PreValBck(Prefactorisation des chemins)", kSwitchNo, &cmd->optPreValBck);
  CMD_Option(c, "PartialEnd(arret si deocage partiel unique)", kSwitchNo, &cmd->optPartialEnd);
  CMD_Option(c, "Syntaxe(.seq)", kValue, &cmd->optSyntaxe);
  CMD_Option(c, "Codage(.cod)", kValue, &cmd->optCodage);
  CMD_Option(c, "ClassesSyntaxiques(=(pattern1,pattern2...))", kList, &cmd->optClassesSyntaxiques);
  CMD_Option(c, "Bdl", kSwitch, &cmd->optBdl);

  CMD_Argument(c, "Modele de reconaissance(GKX ou GKZ)", kValue, &cmd->argModele);
  CMD_Argument(c, "Fichiers_a_traiter(.F10 ou .bdl)", kOptionalList, &cmd->argFichiers);
  return CMD_Argument(c, "Fichier_Bdr_en_sortie(.bdr)", kOptionalList, &cmd->argBdr);
}

void MkvNbRecoGetOptionValue(const CmdEntry* entry, std::int32_t* field, std::int32_t minimum,
                             const char* description) {
  // A negated entry changes nothing here; an option whose "-no" form must store something, such as
  // -noPurgeBck, is handled by the caller.
  if (!MkvNbRecoIsSet(entry) || entry->values == nullptr || field == nullptr) return;
  // Just the first value of the entry is read. Text without digits gives 0, so "-Bloc=abc" falls
  // below the minimum of 1 and becomes 1 with the warning.
  const std::int32_t asked = MkvNbRecoReadInt(entry->values->text);
  // There is a lower bound but no upper one. -Pile=5 with a minimum of 10 stores 10 and warns;
  // -Pile=10 is stored silently.
  if (asked < minimum) {
    std::fprintf(stderr, "\nWarning : modification '%s' %d (au lieu de %d demande).\n", description,
                 minimum, asked);
    *field = minimum;
  } else {
    *field = asked;
  }
}

// Works in three passes whose order matters: switches, then numeric values and names, then the
// rules between options. The rules compare final values, so a new option must be read before the
// rule that uses it. Options must already hold the defaults.
int MkvNbRecoParseOptions(const MkvNbRecoCommand* cmd, MkvNbRecoOptions* o) {
  // Switches.
  if (MkvNbRecoIsSet(cmd->optBdl)) o->bdl = 1;
  if (MkvNbRecoIsSet(cmd->optGkx)) o->typeModele = MKV_NB_MODELE_GKX;
  // Tested after -GKX, so that GKZ wins when both are given.
  if (MkvNbRecoIsSet(cmd->optGkz)) o->typeModele = MKV_NB_MODELE_GKZ;
  if (MkvNbRecoIsSet(cmd->optInStream)) o->inStream = 1;
  if (MkvNbRecoIsSet(cmd->optApprentissage)) o->apprentissage = 1;
  if (MkvNbRecoIsSet(cmd->optOutStream)) o->outStream = 1;
  if (MkvNbRecoIsSet(cmd->optAnyResult)) o->anyResult = 1;
  if (MkvNbRecoIsSet(cmd->optMarqueurTemporel)) o->marqueurTemporel = 1;
  if (MkvNbRecoIsSet(cmd->optScoreTemporel)) {
    // Scores are written inside the word-end markers, so asking for them turns the markers on.
    // This has to happen before alignOrMarkers is computed, so that -ScoreTemporel alone also
    // drops the default prevalidation.
    o->marqueurTemporel = 1;
    o->scoreTemporel = 1;
  }
  // The plain form -Select asks for what the default already does, so the negated form is the one
  // that matters.
  if (MkvNbRecoIsNegated(cmd->optSelect)) o->noSelect = 1;
  if (MkvNbRecoIsSet(cmd->optAlignement)) o->alignement = 1;
  if (MkvNbRecoIsSet(cmd->optVerbose)) o->verbose = 1;

  // Prevalidation disturbs the alignment and the word-end markers.
  const bool alignOrMarkers = o->alignement || o->marqueurTemporel;
  // An explicit choice wins over the default. -MarqueurTemporel alone ends with preValBck = 0 and
  // no message; adding -PreValBck keeps 1 and prints the warning; -noPreValBck gives 0 in both
  // cases.
  if (MkvNbRecoIsNegated(cmd->optPreValBck)) {
    o->preValBck = 0;
  } else if (MkvNbRecoIsSet(cmd->optPreValBck)) {
    o->preValBck = 1;
    if (alignOrMarkers) {
      std::fputs(
          "!WARNING : Option PreValBck et marqueurs temporels demandes : !!! alignement pertube "
          "par la prevalidation\n",
          stderr);
    }
  } else if (alignOrMarkers) {
    o->preValBck = 0;
  }

  if (MkvNbRecoIsSet(cmd->optPartialEnd)) o->partialEnd = 1;

  // Values.
  MkvNbRecoGetOptionValue(cmd->optHeuristique, &o->heuristique, 1, "heuristique Beam search");
  MkvNbRecoGetOptionValue(cmd->optMin, &o->minStates, 0, "min States for beam search");
  MkvNbRecoGetOptionValue(cmd->optMax, &o->maxStates, 1, "max States for beam search");
  MkvNbRecoGetOptionValue(cmd->optBloc, &o->bloc, 1,
                          "trames par bloc pour le calcul des gaussiennes");
  MkvNbRecoGetOptionValue(cmd->optPile, &o->pile, 10, "taille pile syntaxique");
  // The bare option means a period of 8, stored first so that a typed value can replace it.
  // -PurgePile gives 8, -PurgePile=20 gives 20, and an absent or negated option leaves -1.
  if (MkvNbRecoIsSet(cmd->optPurgePile)) o->purgePile = 8;
  MkvNbRecoGetOptionValue(cmd->optPurgePile, &o->purgePile, 1,
                          "Frequence trame de purge de la pile syntaxique");
  MkvNbRecoGetOptionValue(cmd->optResultats, &o->resultats, 5,
                          "nombre max de mots(pou l'ensemble des solutions)");
  MkvNbRecoGetOptionValue(cmd->optSolutions, &o->solutions, 1, "nombre de solutions demandees");
  // 0 is accepted because it means "no lattice", unlike the periods and counts whose minimum is 1
  // or more.
  MkvNbRecoGetOptionValue(cmd->optAller, &o->aller, 0, "Nombre de noeuds pour la passe aller");
  MkvNbRecoGetOptionValue(cmd->optRetour, &o->retour, 0, "Nombre de noeuds pour la passe retour");
  MkvNbRecoGetOptionValue(cmd->optDelta, &o->delta, 1, "Delta score par trame explore");
  MkvNbRecoGetOptionValue(cmd->optPurgeBck, &o->purgeBck, 1, "Frequence trame de purge des bck");
  // The default is a positive period and MkvNbRecoGetOptionValue skips negated entries, so
  // -noPurgeBck has to store -1 itself. A typed value cannot reach -1, as the minimum is 1.
  if (MkvNbRecoIsNegated(cmd->optPurgeBck)) o->purgeBck = -1;
  if (MkvNbRecoIsSet(cmd->optSyntaxe) && cmd->optSyntaxe->values != nullptr) {
    // The pointer refers to text held by the parsed entry and is not a copy, so the command must
    // not be freed while the options are in use. The same holds for codage.
    o->syntaxe = cmd->optSyntaxe->values->text;
  }
  if (MkvNbRecoIsSet(cmd->optCodage) && cmd->optCodage->values != nullptr) {
    o->codage = cmd->optCodage->values->text;
  }

  // Consistency rules.
  if (o->partialEnd && o->solutions > 1) {
    o->partialEnd = 0;
    std::fputs(
        "WARNING :  Arret sur decodage partiel unique inhibe car plus d'une solution demandee\n",
        stderr);
  } else if (o->partialEnd && o->purgePile == -1) {
    if (MkvNbRecoIsNegated(cmd->optPurgePile)) {
      std::fputs(
          "WARNING :  Purge sur la pile activee car arret sur decodage partiel unique demande \n",
          stderr);
    }
    // Partial decoding is not run without the stack purge, so a period is imposed even against
    // -noPurgePile, the case that is warned about. A period already chosen, such as 20, is kept.
    o->purgePile = 8;
  }

  // preValBck must have its final value here, since an active prevalidation excludes the
  // back-track purge. With no options at all, 16 becomes -1 and the warning is printed; with
  // -noPreValBck the 16 stays.
  if (o->preValBck == 1 && o->purgeBck != -1) {
    std::fprintf(stderr,
                 "WARNING : Frequence purge des bck modifie de %d -> %d car preValBck active\n",
                 o->purgeBck, -1);
    o->purgeBck = -1;
  }

  // One best without alignment nor reference: the decoder's own result is
  // the answer, no lattice is kept unless -Aller asked for one.
  const bool allerGiven =
      MkvNbRecoIsSet(cmd->optAller) && cmd->optAller->values != nullptr && o->aller != 0;
  // An explicit nonzero -Aller keeps the lattice. Otherwise the default of 3000000 drops to 0 for
  // one solution, while -Solutions=3, -Alignement or -Apprentissage leave it in place.
  if (o->solutions == 1 && !o->alignement && !o->apprentissage && !allerGiven) {
    o->aller = 0;
    // The mask is raised only when markers are wanted and the lattice has just been dropped; in
    // the other cases it keeps its default of 0.
    if (o->marqueurTemporel) o->mskNumMot = 1;
  }
  // Unsuitable values and conflicts are corrected with a warning, not refused, so there is no
  // failing return.
  return 1;
}

// The figures in brackets repeat the defaults of MkvNbRecoInitOptions and must be changed along
// with them. The text ends without a newline because main adds its own around it.
const char quendradoc[] =
    "quendra : reconnaissance de la parole continue (HMM, Viterbi, N meilleures solutions)\n"
    "\n"
    "SYNTAXE\n"
    "  quendra [options] modele [fichiers_a_traiter] [fichier_bdr]\n"
    "\n"
    "ARGUMENTS\n"
    "  modele              Modele acoustique GKX (monogaussien) ou GKZ (multigaussien).\n"
    "                      Sans extension : .gkz (.gkx avec -GKX). Le format est choisi\n"
    "                      par -GKX/-GKZ, sinon par l'extension (.gkx, .gkz).\n"
    "  fichiers_a_traiter  Liste de motifs (a,b,...) de fichiers parametres .F10 (PRL),\n"
    "                      ou de listes BDL avec -Bdl. Avec -InStream, le premier nom\n"
    "                      sert seulement a nommer le fichier resultat.\n"
    "  fichier_bdr         Fichier resultat (.bdr). Avec -OutStream : sortie standard.\n"
    "\n"
    "OPTIONS (abregeables, sans distinction de casse, -noXxx pour annuler)\n"
    "  -GKX, -GKZ          Format du modele (-GKZ l'emporte).\n"
    "  -Bloc=n             Trames par bloc pour le calcul des gaussiennes [4].\n"
    "  -Heuristique=n      Facteur du faisceau (beam search) [30].\n"
    "  -Min=n, -Max=n      Nombre minimal et maximal d'etats actifs [0, 2000000].\n"
    "  -Pile=n             Taille initiale de la pile syntaxique [100].\n"
    "  -PurgePile[=n]      Purge de la pile toutes les n trames [8]; absente : aucune.\n"
    "  -Resultats=n        Nombre initial de mots du resultat [10].\n"
    "  -Solutions=n        Nombre de solutions demandees [1].\n"
    "  -Aller=n            Noeuds de la passe aller (treillis) [3000000]; 0 : aucun.\n"
    "  -Retour=n           Noeuds de la passe retour (N meilleures) [50000].\n"
    "  -Delta=n            Ecart de score maximal explore par trame [200].\n"
    "  -PurgeBck[=n]       Purge des noeuds du treillis toutes les n trames [16].\n"
    "  -[no]PreValBck      Prevalidation des chemins (active par defaut).\n"
    "  -[no]PartialEnd     Arret sur decodage partiel unique (champ NbDropFrames).\n"
    "  -AnyResult          Resultat du meilleur etat si l'etat final n'est pas actif.\n"
    "  -InStream           Trames F10 (ou lignes BDL avec -Bdl) sur l'entree standard.\n"
    "  -OutStream          Resultats sur la sortie standard, sans messages de suivi.\n"
    "  -Alignement         Lignes d'alignement avant chaque solution.\n"
    "  -Apprentissage      Recherche de la phrase de reference en tete (App = 1).\n"
    "  -Verbose            Champs Bnodes, Time, Fnodes, Hsize, Dscore.\n"
    "  -MarqueurTemporel   Champ Dectm : trame de fin de chaque mot.\n"
    "  -ScoreTemporel      Champ Dectm : trame et score de fin de chaque mot.\n"
    "  -noSelect           Ignore le champ Selectframes des lignes BDL.\n"
    "  -Syntaxe=f          Reseau syntaxique externe (.seq, repertoire du modele).\n"
    "  -Codage=f           Regles de codage (.cod).\n"
    "  -ClassesSyntaxiques=(m1,m2...)  Classes syntaxiques de depart (motifs).\n"
    "  -Bdl                Les fichiers a traiter sont des listes BDL.\n"
    "  ?                   Affiche la syntaxe et ce manuel.\n"
    "\n"
    "CHAMPS BDL EN ENTREE\n"
    "  File=\"f\"           Fichier de donnees (PRL, brut ou bloc en ligne).\n"
    "  Num=n               Numero de l'enregistrement.\n"
    "  Name=nom            Nom de l'enregistrement.\n"
    "  Ref=\"mots\"         Phrase de reference (-Apprentissage).\n"
    "  Selectframes=...    Trames a decoder (ignore avec -noSelect).\n"
    "\n"
    "CHAMPS DES LIGNES RESULTAT\n"
    "  Sol=n ;             Numero de la solution (0 : decodage libre avec -Syntaxe).\n"
    "  Dec=\"mots\" ;        Mots reconnus.\n"
    "  Dectm=\"mot[t,s]\" ;  Mots avec trame (et score) de fin.\n"
    "  Score, Gscore       Score relatif et score de Viterbi.\n"
    "  NbFrames            Trames decodees.\n"
    "  Last=1 ;            Derniere ligne de l'enregistrement.\n"
    "\n"
    "ALIGNEMENT (-Alignement)\n"
    "  AlSize=n ; puis une ligne par transition : Frame, AlSc, Gscore, TrNum,\n"
    "  TrVide (transition vide) ou TrPdfs (transition acoustique), StDeb, StFin.\n"
    "\n"
    "EXEMPLES\n"
    "  quendra -InStream -OutStream modele.gkz\n"
    "  quendra -Solutions=3 -Syntaxe=reseau modele.gkz \"*.f10\" resultats.bdr\n"
    "  quendra -Bdl -Alignement modele.gkx liste.bdl sortie.bdr";
