// Tests of the recognizer's options: the declared command line (listing
// byte for byte), defaults, minima with their warning and the consistency
// rules, parsed from real argument vectors.
#include "quendra/mkv_nb_options.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/stderr_capture.h"

namespace {

using testsupport::StderrCapture;

// The whole road of the options: defaults, declaration, parse, rules.
class Quendra {
 public:
  // The constructor builds a real argv: program name first, then the words, then a closing null
  // that argc leaves out. The name must go in before any pointer is taken, because inserting moves
  // the strings and a short string keeps its text inside the object. With {"m"}, argc is 2 and
  // argv holds "quendra", "m" and null.
  explicit Quendra(std::vector<std::string> words) : words_(std::move(words)) {
    words_.insert(words_.begin(), "quendra");
    for (std::string& w : words_) pointers_.push_back(w.data());
    pointers_.push_back(nullptr);
    cmd_.argc = static_cast<int>(words_.size());
    cmd_.argv = pointers_.data();
    MkvNbRecoInitOptions(&options_);
  }
  // Frees the command with its entries. The names stored in options_ point into those entries, so
  // they may be read while this object lives and not after.
  ~Quendra() { CMD_Free(cmd_.command); }

  // Declares and parses; returns the parse status and keeps its stderr.
  int Parse() {
    // Capture starts before the declaration, so a message from either the declaration or the parse
    // ends up in parseErr_.
    StderrCapture capture;
    declared_ = MkvNbRecoDefineCommand(&cmd_);
    // 99 is none of the statuses the tests expect, which are 1 for a good line, 0 for an error and
    // -1 for help, so a parser that left it unwritten would show.
    int status = 99;
    parseResult_ = CMD_ParseNoInterac(cmd_.command, cmd_.argc, cmd_.argv, nullptr, &status, 1);
    parseErr_ = capture.Text();
    return status;
  }
  // Applies the option rules; returns their stderr.
  std::string Rules() {
    // Needs a prior Parse, since the rules read the entries that the parse filled in. The return
    // value goes to ruleResult_ and the text to the caller.
    StderrCapture capture;
    ruleResult_ = MkvNbRecoParseOptions(&cmd_, &options_);
    return capture.Text();
  }

  MkvNbRecoCommand cmd_{};
  MkvNbRecoOptions options_{};
  // Both start at 99 because 0 is the success value the tests look for; a result that was not
  // stored cannot pass for success.
  unsigned declared_ = 99, parseResult_ = 99;
  int ruleResult_ = 0;
  std::string parseErr_;

 private:
  std::vector<std::string> words_;
  std::vector<char*> pointers_;
};

// Fills the structure with 0x5a bytes first, so a field the initializer forgets holds garbage
// instead of a zero that might look like a correct default.
MkvNbRecoOptions Defaults() {
  MkvNbRecoOptions o;
  std::memset(&o, 0x5a, sizeof o);
  MkvNbRecoInitOptions(&o);
  return o;
}

// Appends the field name to the failure text, which would otherwise be hard to place among so many
// similar integer checks.
#define MKV_NB_EXPECT_FIELD(a, b, f) EXPECT_EQ((a).f, (b).f) << #f
// Compares field by field, without stopping at the first difference, so one run shows all the
// fields that went wrong. A field added to the structure must be added here too, or a change in it
// goes unnoticed.
void ExpectSameOptions(const MkvNbRecoOptions& got, const MkvNbRecoOptions& want) {
  MKV_NB_EXPECT_FIELD(got, want, typeModele);
  MKV_NB_EXPECT_FIELD(got, want, heuristique);
  MKV_NB_EXPECT_FIELD(got, want, minStates);
  MKV_NB_EXPECT_FIELD(got, want, maxStates);
  MKV_NB_EXPECT_FIELD(got, want, bloc);
  MKV_NB_EXPECT_FIELD(got, want, pile);
  MKV_NB_EXPECT_FIELD(got, want, purgePile);
  MKV_NB_EXPECT_FIELD(got, want, resultats);
  MKV_NB_EXPECT_FIELD(got, want, solutions);
  MKV_NB_EXPECT_FIELD(got, want, aller);
  MKV_NB_EXPECT_FIELD(got, want, delta);
  MKV_NB_EXPECT_FIELD(got, want, retour);
  MKV_NB_EXPECT_FIELD(got, want, purgeBck);
  MKV_NB_EXPECT_FIELD(got, want, inStream);
  MKV_NB_EXPECT_FIELD(got, want, outStream);
  MKV_NB_EXPECT_FIELD(got, want, anyResult);
  MKV_NB_EXPECT_FIELD(got, want, alignement);
  MKV_NB_EXPECT_FIELD(got, want, verbose);
  MKV_NB_EXPECT_FIELD(got, want, apprentissage);
  MKV_NB_EXPECT_FIELD(got, want, preValBck);
  MKV_NB_EXPECT_FIELD(got, want, marqueurTemporel);
  MKV_NB_EXPECT_FIELD(got, want, scoreTemporel);
  MKV_NB_EXPECT_FIELD(got, want, noSelect);
  MKV_NB_EXPECT_FIELD(got, want, bdl);
  MKV_NB_EXPECT_FIELD(got, want, partialEnd);
  MKV_NB_EXPECT_FIELD(got, want, mskNumMot);
  // The names are compared by content, because the wanted ones are literals and the parsed ones
  // lie in the command's entries. Whether each is null is checked first, so a missing name is told
  // apart from a different one.
  EXPECT_EQ(got.syntaxe == nullptr, want.syntaxe == nullptr);
  if (got.syntaxe != nullptr && want.syntaxe != nullptr) {
    EXPECT_STREQ(got.syntaxe, want.syntaxe);
  }
  EXPECT_EQ(got.codage == nullptr, want.codage == nullptr);
  if (got.codage != nullptr && want.codage != nullptr) {
    EXPECT_STREQ(got.codage, want.codage);
  }
}

// Spacing and spelling count, as the help test compares the whole text. The bracketed numbers
// belong to the declared text and need not be the starting values: the pile purge shows 8, the
// period a bare -PurgePile takes, while its field starts at -1.
constexpr const char* kListing =
    "Programme quendra\n"
    "\n"
    "Les options possibles de la commande sont:\n"
    "    -GKX(monogaussien)                                (Valeur interdite).\n"
    "    -GKZ(multigaussien)                               (Valeur interdite).\n"
    "    -Bloc(de trames pour calcul gaussiennes [4])      (Valeur obligatoire, simple).\n"
    "    -Heuristique(Beam search)[30]                     (Valeur obligatoire, simple).\n"
    "    -Min states for Heu[0]                            (Valeur obligatoire, simple).\n"
    "    -Max states for Heu[2000000]                      (Valeur obligatoire, simple).\n"
    "    -Pile syntaxique(taille initiale)[100]            (Valeur obligatoire, simple).\n"
    "    -[no]PurgePile(frequence en trames)[8]            (Valeur facultative, simple).\n"
    "    -Resultats(Nb max de mots)[10000]                 (Valeur obligatoire, simple).\n"
    "    -Solutions(demandees)[1]                          (Valeur obligatoire, simple).\n"
    "    -Retour(Noeuds passe retour)[50K]                 (Valeur obligatoire, simple).\n"
    "    -Aller(Noeuds passe aller)[3000K]                 (Valeur obligatoire, simple).\n"
    "    -Delta(score maximum par trame explore)[200]      (Valeur obligatoire, simple).\n"
    "    -AnyResult(quelque soit l'etat final)             (Valeur interdite).\n"
    "    -InStream(Input F10 sur stdin)                    (Valeur interdite).\n"
    "    -OutStream                                        (Valeur interdite).\n"
    "    -Alignement(Production)                           (Valeur interdite).\n"
    "    -Apprentissage (premiere solution en tete)        (Valeur interdite).\n"
    "    -Verbose                                          (Valeur interdite).\n"
    "    -MarqueurTemporel                                 (Valeur interdite).\n"
    "    -ScoreTemporel                                    (Valeur interdite).\n"
    "    -[no]Select                                       (Valeur interdite).\n"
    "    -[no]PurgeBck(frequence en trames)[16]            (Valeur facultative, simple).\n"
    "    -[no]PreValBck(Prefactorisation des chemins)      (Valeur interdite).\n"
    "    -[no]PartialEnd(arret si deocage partiel unique)  (Valeur interdite).\n"
    "    -Syntaxe(.seq)                                    (Valeur obligatoire, simple).\n"
    "    -Codage(.cod)                                     (Valeur obligatoire, simple).\n"
    "    -ClassesSyntaxiques(=(pattern1,pattern2...))      (Valeur obligatoire, liste).\n"
    "    -Bdl                                              (Valeur interdite).\n"
    "\n"
    "Les arguments possibles de la commande sont:\n"
    "    Modele de reconaissance(GKX ou GKZ)      (Argument obligatoire, simple).\n"
    "    Fichiers_a_traiter(.F10 ou .bdl)         (Argument facultatif, liste).\n"
    "    Fichier_Bdr_en_sortie(.bdr)              (Argument facultatif, liste).\n"
    "\n";

// The 16 is part of the text, so this fits runs where the period still has its default when
// prevalidation replaces it with -1. Prevalidation is on by default, hence its presence in most
// cases below.
constexpr const char* kBckWarning =
    "WARNING : Frequence purge des bck modifie de 16 -> -1 car preValBck active\n";

TEST(MkvNbRecoOptions, Defaults) {
  const MkvNbRecoOptions o = Defaults();
  EXPECT_EQ(o.typeModele, 0);
  EXPECT_EQ(o.heuristique, 30);
  EXPECT_EQ(o.minStates, 0);
  EXPECT_EQ(o.maxStates, 2000000);
  EXPECT_EQ(o.bloc, 4);
  EXPECT_EQ(o.pile, 100);
  // -1 stands for no periodic purge; it is also what -noPurgeBck stores in the sibling field
  // purgeBck.
  EXPECT_EQ(o.purgePile, -1);
  EXPECT_EQ(o.resultats, 10);
  EXPECT_EQ(o.solutions, 1);
  // The listing writes this as 3000K, with K for a thousand. A number given on the command line is
  // taken as it stands: -Aller=3000 yields 3000, not three million.
  EXPECT_EQ(o.aller, 3000000);
  EXPECT_EQ(o.delta, 200);
  EXPECT_EQ(o.retour, 50000);
  EXPECT_EQ(o.purgeBck, 16);
  EXPECT_EQ(o.preValBck, 1);
  // The remaining switches start at zero, so a case below that sets one shows the effect of its
  // option or of a rule.
  for (std::int32_t flag :
       {o.inStream, o.outStream, o.anyResult, o.alignement, o.verbose, o.apprentissage,
        o.marqueurTemporel, o.scoreTemporel, o.noSelect, o.bdl, o.partialEnd, o.mskNumMot}) {
    EXPECT_EQ(flag, 0);
  }
  EXPECT_EQ(o.syntaxe, nullptr);
  EXPECT_EQ(o.codage, nullptr);
}

// Both spellings of the help request end with status -1 and parse result 0, which keeps help apart
// from a faulty line (status 0). The mandatory model argument is not demanded here, and stderr
// holds the listing and nothing else.
TEST(MkvNbRecoOptions, HelpPrintsTheUsageListing) {
  for (const char* help : {"?", "-?"}) {
    SCOPED_TRACE(help);
    Quendra q({help});
    EXPECT_EQ(q.Parse(), -1);
    EXPECT_EQ(q.parseResult_, 0u);
    EXPECT_EQ(q.declared_, 0u);
    EXPECT_EQ(q.parseErr_, kListing);
  }
}

TEST(MkvNbRecoOptions, DeclarationHandsBackEveryEntry) {
  Quendra q({"m"});
  ASSERT_EQ(q.Parse(), 1);
  EXPECT_EQ(q.parseErr_, "");
  // No name is declared, yet the listing opens with "Programme quendra", the word the constructor
  // puts in argv[0].
  EXPECT_EQ(q.cmd_.command->name, nullptr);
  // The order is that of the declaration and therefore of the listing. The walk below compares
  // addresses in step, so an option inserted, moved or handed back in the wrong field breaks the
  // match.
  const CmdEntry* const entries[] = {q.cmd_.optGkx,
                                     q.cmd_.optGkz,
                                     q.cmd_.optBloc,
                                     q.cmd_.optHeuristique,
                                     q.cmd_.optMin,
                                     q.cmd_.optMax,
                                     q.cmd_.optPile,
                                     q.cmd_.optPurgePile,
                                     q.cmd_.optResultats,
                                     q.cmd_.optSolutions,
                                     q.cmd_.optRetour,
                                     q.cmd_.optAller,
                                     q.cmd_.optDelta,
                                     q.cmd_.optAnyResult,
                                     q.cmd_.optInStream,
                                     q.cmd_.optOutStream,
                                     q.cmd_.optAlignement,
                                     q.cmd_.optApprentissage,
                                     q.cmd_.optVerbose,
                                     q.cmd_.optMarqueurTemporel,
                                     q.cmd_.optScoreTemporel,
                                     q.cmd_.optSelect,
                                     q.cmd_.optPurgeBck,
                                     q.cmd_.optPreValBck,
                                     q.cmd_.optPartialEnd,
                                     q.cmd_.optSyntaxe,
                                     q.cmd_.optCodage,
                                     q.cmd_.optClassesSyntaxiques,
                                     q.cmd_.optBdl};
  const CmdEntry* option = q.cmd_.command->options;
  for (const CmdEntry* entry : entries) {
    // Stops the test when the list is shorter than the table, as the next lines read through the
    // pointer.
    ASSERT_NE(option, nullptr);
    EXPECT_EQ(entry, option) << option->definition;
    option = option->next;
  }
  // The list must end with the table, so an option declared but not added above is caught too.
  EXPECT_EQ(option, nullptr);
  // Arguments take words by position, so their order is part of the command's meaning: model,
  // input files, output files.
  const CmdEntry* arg = q.cmd_.command->arguments;
  EXPECT_EQ(arg, q.cmd_.argModele);
  EXPECT_EQ(arg->next, q.cmd_.argFichiers);
  EXPECT_EQ(arg->next->next, q.cmd_.argBdr);
  EXPECT_EQ(arg->next->next->next, nullptr);
}

// Covers an unknown option, an abbreviation that fits several options (-P begins Pile, PurgePile,
// PartialEnd and others), a missing model and one word too many. In the last case m, a and b fill
// the three arguments and c has no place left, although two of the arguments accept lists.
TEST(MkvNbRecoOptions, CommandLineErrorsComeFromTheParser) {
  struct Case {
    std::vector<std::string> words;
    const char* message;
  } cases[] = {
      {{"-Zorro", "m"}, "\tOption inconnue: -Zorro\n"},
      {{"-P", "m"}, "\tAmbiguite decodage option: -P\n"},
      {{"-Verbose"}, "Argument obligatoire absent 'Modele de reconaissance(GKX ou GKZ)'\n"},
      {{"m", "a", "b", "c"}, "\tTrop d'arguments, erreur d'affectation: c\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Quendra q(c.words);
    EXPECT_EQ(q.Parse(), 0);
    // Searches instead of comparing whole texts, because an error prints both its message and the
    // full listing.
    EXPECT_NE(q.parseErr_.find(c.message), std::string::npos);
    EXPECT_NE(q.parseErr_.find(kListing), std::string::npos);
  }
}

TEST(MkvNbRecoOptions, RulesFromArgumentVectors) {
  // Each case states its expected options as changes to the defaults. All fields are compared
  // afterwards, so what a case leaves out is also a claim: that field must keep its default.
  struct Case {
    const char* name;
    std::vector<std::string> words;
    std::function<void(MkvNbRecoOptions&)> change;  // applied to the defaults
    std::string warnings;
  } cases[] = {
      {"default run",
       {"m.gkz"},
       [](MkvNbRecoOptions& o) {
         // With one solution, no alignment, no supervised decoding and no explicit -Aller, the
         // rules set aller to 0. The ".gkz" ending does not influence typeModele, which stays 0.
         o.aller = 0;
         // Follows from preValBck being 1 by default: prevalidation and the periodic purge exclude
         // each other, and the purge gives way with a warning.
         o.purgeBck = -1;
       },
       kBckWarning},
      {"beam below minimum",
       {"-Heuristique=0", "m"},
       [](MkvNbRecoOptions& o) {
         // A value under the minimum is raised to it, here 0 to 1. The warning prints the value
         // adopted first and the value asked for second.
         o.heuristique = 1;
         o.aller = 0;
         o.purgeBck = -1;
       },
       std::string("\nWarning : modification 'heuristique Beam search' 1 (au lieu de 0 "
                   "demande).\n") +
           kBckWarning},
      {"text without digits",
       {"-Pile=abc", "m"},
       [](MkvNbRecoOptions& o) {
         // Text without digits reads as 0, which is below the pile minimum of 10. The warning
         // therefore speaks of 0 and not of "abc".
         o.pile = 10;
         o.aller = 0;
         o.purgeBck = -1;
       },
       std::string("\nWarning : modification 'taille pile syntaxique' 10 (au lieu de 0 "
                   "demande).\n") +
           kBckWarning},
      {"negative minimum",
       {"-Min=-5", "m"},
       [](MkvNbRecoOptions& o) {
         // minStates is not listed because -5 is raised to the minimum 0, which is also the
         // default. The warning is the trace that a correction took place.
         o.aller = 0;
         o.purgeBck = -1;
       },
       std::string("\nWarning : modification 'min States for beam search' 0 (au lieu de -5 "
                   "demande).\n") +
           kBckWarning},
      {"leading digits and sign",
       {"-Bloc=+7x", "-Max=12abc", "-He=40", "m"},
       [](MkvNbRecoOptions& o) {
         // Reading accepts a sign and stops at the first character that is not a digit: "+7x"
         // gives 7 and "12abc" gives 12, with no complaint. -Max and -He show that an unambiguous
         // beginning is enough to name an option.
         o.bloc = 7;
         o.maxStates = 12;
         o.heuristique = 40;
         o.aller = 0;
         o.purgeBck = -1;
       },
       kBckWarning},
      {"huge value stops at the 32-bit limit",
       {"-Max=99999999999999", "m"},
       [](MkvNbRecoOptions& o) {
         // The value is cut to the largest 32-bit integer, 2147483647, instead of wrapping round
         // to a negative number that would then fail the minimum. No warning reports the cut.
         o.maxStates = INT_MAX;
         o.aller = 0;
         o.purgeBck = -1;
       },
       kBckWarning},
      {"every value",
       {"-Res=20", "-Retour=0", "-Delta=0", "-Solutions=0", "-Bloc=0", "m"},
       [](MkvNbRecoOptions& o) {
         // Retour accepts 0, whereas Delta, Solutions and Bloc are raised to 1. Solutions is
         // missing from the changes because 1 is its default. The warnings come in the order of
         // the rules (Bloc, Solutions, Delta), not in that of the command line.
         o.resultats = 20;
         o.retour = 0;
         o.delta = 1;
         o.bloc = 1;
         o.aller = 0;
         o.purgeBck = -1;
       },
       std::string(
           "\nWarning : modification 'trames par bloc pour le calcul des gaussiennes' 1 (au "
           "lieu de 0 demande).\n"
           "\nWarning : modification 'nombre de solutions demandees' 1 (au lieu de 0 "
           "demande).\n"
           "\nWarning : modification 'Delta score par trame explore' 1 (au lieu de 0 "
           "demande).\n") +
           kBckWarning},
      {"aller keeps the lattice",
       {"-Aller=3000", "m"},
       [](MkvNbRecoOptions& o) {
         // An explicit -Aller survives the rule that clears it in a one-solution run, so the rule
         // must know whether the option was given and not just its value.
         o.aller = 3000;
         o.purgeBck = -1;
       },
       kBckWarning},
      {"aller zero",
       {"-Aller=0", "m"},
       [](MkvNbRecoOptions& o) {
         // An explicit 0 is accepted without a minimum warning and ends in the same state as the
         // default run.
         o.aller = 0;
         o.purgeBck = -1;
       },
       kBckWarning},
      {"partial end with two solutions",
       {"-Solutions=2", "-PartialEnd", "m"},
       [](MkvNbRecoOptions& o) {
         // Asking for two solutions cancels the early stop, so partialEnd stays 0 and the warning
         // says so. aller also keeps its 3000000, because more than one solution was requested.
         o.solutions = 2;
         o.purgeBck = -1;
       },
       std::string("WARNING :  Arret sur decodage partiel unique inhibe car plus d'une solution "
                   "demandee\n") +
           kBckWarning},
      {"partial end with negated pile purge",
       {"-PartialEnd", "-noPurgePile", "m"},
       [](MkvNbRecoOptions& o) {
         o.partialEnd = 1;
         // The early stop needs the pile purge, so the period becomes 8 even though the purge was
         // refused. The warning is due to that explicit refusal.
         o.purgePile = 8;
         o.aller = 0;
         o.purgeBck = -1;
       },
       std::string("WARNING :  Purge sur la pile activee car arret sur decodage partiel unique "
                   "demande \n") +
           kBckWarning},
      {"partial end alone",
       {"-PartialEnd", "m"},
       [](MkvNbRecoOptions& o) {
         o.partialEnd = 1;
         // The same period is switched on as in the case above, but without a warning, because
         // nothing on the command line contradicts it.
         o.purgePile = 8;
         o.aller = 0;
         o.purgeBck = -1;
       },
       kBckWarning},
      {"partial end keeps a given pile period",
       {"-PartialEnd", "-PurgePile=3", "m"},
       [](MkvNbRecoOptions& o) {
         o.partialEnd = 1;
         // A period given by the user is kept; 8 is used just when the purge would otherwise be
         // off.
         o.purgePile = 3;
         o.aller = 0;
         o.purgeBck = -1;
       },
       kBckWarning},
      {"negated partial end",
       {"-noPartialEnd", "m"},
       [](MkvNbRecoOptions& o) {
         o.aller = 0;
         o.purgeBck = -1;
       },
       kBckWarning},
      {"pile purge bare",
       {"-PurgePile", "m"},
       [](MkvNbRecoOptions& o) {
         // The bare option turns the purge on with period 8, the number shown in the listing.
         o.purgePile = 8;
         o.aller = 0;
         o.purgeBck = -1;
       },
       kBckWarning},
      {"pile purge below minimum",
       {"-PurgePile=0", "m"},
       [](MkvNbRecoOptions& o) {
         // Zero does not mean off: it is raised to the minimum period of 1.
         o.purgePile = 1;
         o.aller = 0;
         o.purgeBck = -1;
       },
       std::string("\nWarning : modification 'Frequence trame de purge de la pile syntaxique' 1 "
                   "(au lieu de 0 demande).\n") +
           kBckWarning},
      {"markers in a one-best run",
       {"-MarqueurTemporel", "m"},
       [](MkvNbRecoOptions& o) {
         o.marqueurTemporel = 1;
         // Markers drop the default prevalidation, which would disturb the alignment. With it
         // gone, purgeBck keeps 16 and there is no warning.
         o.preValBck = 0;
         o.aller = 0;
         // mskNumMot goes with markers when aller is 0; in the two-solution case below aller is
         // kept and this field stays 0.
         o.mskNumMot = 1;
       },
       ""},
      {"markers with prevalidation",
       {"-MarqueurTemporel", "-PreValBck", "m"},
       [](MkvNbRecoOptions& o) {
         // An explicit -PreValBck wins over the rule that markers switch it off. The user gets a
         // warning about the alignment instead, and purgeBck goes to -1 again because
         // prevalidation remains active.
         o.marqueurTemporel = 1;
         o.aller = 0;
         o.mskNumMot = 1;
         o.purgeBck = -1;
       },
       std::string("!WARNING : Option PreValBck et marqueurs temporels demandes : !!! alignement "
                   "pertube par la prevalidation\n") +
           kBckWarning},
      {"score markers",
       {"-ScoreTemporel", "m"},
       [](MkvNbRecoOptions& o) {
         // Score markers imply time markers, so this one option sets both fields and brings the
         // same consequences as -MarqueurTemporel.
         o.marqueurTemporel = 1;
         o.scoreTemporel = 1;
         o.preValBck = 0;
         o.aller = 0;
         o.mskNumMot = 1;
       },
       ""},
      {"markers with two solutions keep the lattice",
       {"-Mar", "-Sol=2", "m"},
       [](MkvNbRecoOptions& o) {
         o.marqueurTemporel = 1;
         o.solutions = 2;
         // aller is kept at 3000000 by the second solution, while prevalidation is still dropped:
         // the two rules work independently.
         o.preValBck = 0;
       },
       ""},
      {"alignment",
       {"-Alignement", "m"},
       [](MkvNbRecoOptions& o) {
         o.alignement = 1;
         // Alignment removes prevalidation as markers do, but also keeps aller, so neither aller
         // nor purgeBck appears among the changes.
         o.preValBck = 0;
       },
       ""},
      {"supervised decoding",
       {"-Apprentissage", "m"},
       [](MkvNbRecoOptions& o) {
         o.apprentissage = 1;
         // Supervised decoding keeps aller like alignment does, yet leaves prevalidation on, so
         // the periodic purge is still replaced by -1.
         o.purgeBck = -1;
       },
       kBckWarning},
      {"no prevalidation",
       {"-noPreValBck", "m"},
       [](MkvNbRecoOptions& o) {
         o.preValBck = 0;
         o.aller = 0;
       },
       ""},
      {"bck purge value",
       {"-noPre", "-PurgeBck=3", "m"},
       [](MkvNbRecoOptions& o) {
         o.preValBck = 0;
         // The given period takes effect because prevalidation is off.
         o.purgeBck = 3;
         o.aller = 0;
       },
       ""},
      {"bck purge bare",
       {"-noPre", "-PurgeBck", "m"},
       [](MkvNbRecoOptions& o) {
         o.preValBck = 0;
         // A bare -PurgeBck leaves the default period of 16, so purgeBck is not listed as a
         // change.
         o.aller = 0;
       },
       ""},
      {"negated bck purge",
       {"-noPurgeBck", "m"},
       [](MkvNbRecoOptions& o) {
         // Already -1 by request, so prevalidation has nothing to replace and no warning appears,
         // although preValBck is still 1.
         o.purgeBck = -1;
         o.aller = 0;
       },
       ""},
      {"model kinds",
       {"-GKZ", "-GKX", "m"},
       [](MkvNbRecoOptions& o) {
         // -GKZ prevails even when -GKX comes later; the order on the command line does not
         // decide.
         o.typeModele = 4;
         o.aller = 0;
         o.purgeBck = -1;
       },
       kBckWarning},
      {"gkx",
       {"-gkx", "m"},
       [](MkvNbRecoOptions& o) {
         // Lower case is accepted for an option name.
         o.typeModele = 2;
         o.aller = 0;
         o.purgeBck = -1;
       },
       kBckWarning},
      {"no select",
       {"-noSelect", "m"},
       [](MkvNbRecoOptions& o) {
         // The field has the opposite sense of the option: the negated form sets it to 1, and
         // plain -Select in the next case leaves it at 0.
         o.noSelect = 1;
         o.aller = 0;
         o.purgeBck = -1;
       },
       kBckWarning},
      {"select changes nothing",
       {"-Select", "m"},
       [](MkvNbRecoOptions& o) {
         o.aller = 0;
         o.purgeBck = -1;
       },
       kBckWarning},
      {"flags",
       {"-Bdl", "-InS", "-OutS", "-Any", "-Verb", "m", "a.bdl", "out.bdr"},
       [](MkvNbRecoOptions& o) {
         // The input and output files after the model change no option field.
         o.bdl = 1;
         o.inStream = 1;
         o.outStream = 1;
         o.anyResult = 1;
         o.verbose = 1;
         o.aller = 0;
         o.purgeBck = -1;
       },
       kBckWarning},
      {"file names",
       {"-Syntaxe=net", "-Codage=regles.cod", "-Cl=(a*,b*)", "m"},
       [](MkvNbRecoOptions& o) {
         // The name is kept as typed; ".seq" in the listing is not appended to "net". -Cl is
         // accepted as well but alters none of the compared fields.
         o.syntaxe = "net";
         o.codage = "regles.cod";
         o.aller = 0;
         o.purgeBck = -1;
       },
       kBckWarning},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Quendra q(c.words);
    // A failed parse ends the test here, because the rules would be judged on entries that were
    // not properly filled.
    ASSERT_EQ(q.Parse(), 1) << q.parseErr_;
    EXPECT_EQ(q.parseErr_, "");
    // The full text is compared, so an extra, missing or reordered warning fails the case.
    EXPECT_EQ(q.Rules(), c.warnings);
    EXPECT_EQ(q.ruleResult_, 1);
    MkvNbRecoOptions want = Defaults();
    c.change(want);
    ExpectSameOptions(q.options_, want);
  }
}

TEST(MkvNbRecoOptions, NamesPointAtTheEntryValues) {
  Quendra q({"-Syntaxe=net", "-Codage=r", "m"});
  ASSERT_EQ(q.Parse(), 1);
  q.Rules();
  // Compares addresses, not text: the options borrow the strings of the parsed entries. Freeing
  // the command before the last use of these names would leave them dangling.
  EXPECT_EQ(q.options_.syntaxe, q.cmd_.optSyntaxe->values->text);
  EXPECT_EQ(q.options_.codage, q.cmd_.optCodage->values->text);
}

// Calls the reader directly for the four situations without a value. In each the field must keep
// what it had, which is how defaults survive an option that is absent, bare or negated.
TEST(MkvNbRecoOptions, GetOptionValueKeepsFieldWhenNotGiven) {
  Quendra q({"-noPurgePile", "-PurgeBck", "m"});
  ASSERT_EQ(q.Parse(), 1);
  // 77 is neither a default nor the minimum of 1 passed below, so a write or a correction would be
  // visible.
  std::int32_t field = 77;
  StderrCapture capture;
  MkvNbRecoGetOptionValue(q.cmd_.optPurgePile, &field, 1, "x");  // negated
  EXPECT_EQ(field, 77);
  MkvNbRecoGetOptionValue(q.cmd_.optPurgeBck, &field, 1, "x");  // no value
  EXPECT_EQ(field, 77);
  MkvNbRecoGetOptionValue(q.cmd_.optBloc, &field, 1, "x");  // absent
  EXPECT_EQ(field, 77);
  MkvNbRecoGetOptionValue(nullptr, &field, 1, "x");
  EXPECT_EQ(field, 77);
  // Keeping the field is silent; the minimum is checked for given values, not for the one already
  // there.
  EXPECT_EQ(capture.Text(), "");
}

// Checks that the manual mentions these words, without fixing its wording, so the text can be
// rewritten freely as long as they remain.
TEST(MkvNbRecoOptions, ManualDescribesArgumentsAndFields) {
  const std::string doc = quendradoc;
  for (const char* word : {"Selectframes", "Ref=", "Sol=", "Dec=", "Gscore", "AlSize", "-Bdl",
                           "-ClassesSyntaxiques", "EXEMPLES"}) {
    EXPECT_NE(doc.find(word), std::string::npos) << word;
  }
}

}  // namespace
