// Options of the recognizer quendra: the values of its 29 options, the
// declaration of its command line (29 options, 3 arguments), the reading of
// the parsed entries with minimum values and the consistency rules between
// options, and the built-in manual printed on "?".
//
// Order of use: MkvNbRecoInitOptions, MkvNbRecoDefineCommand,
// CMD_ParseNoInterac, MkvNbRecoParseOptions; CMD_Free at the end of the run.
#pragma once

#include <cstdint>

#include "toolkit/cmd.h"

// Model kinds of MkvNbRecoOptions::typeModele.
inline constexpr std::int32_t MKV_NB_MODELE_NONE = 0;
inline constexpr std::int32_t MKV_NB_MODELE_GKX = 2;
inline constexpr std::int32_t MKV_NB_MODELE_GKZ = 4;

// Option values of one run. Flags are 0 or 1; periods of -1 mean "no purge".
struct MkvNbRecoOptions {
  std::int32_t typeModele;        // 0 none, 2 GKX, 4 GKZ (-GKX, -GKZ)
  std::int32_t heuristique;       // beam factor (-Heuristique)
  std::int32_t minStates;         // minimum active states (-Min)
  std::int32_t maxStates;         // maximum active states (-Max)
  std::int32_t bloc;              // frames per Gaussian scoring block (-Bloc)
  std::int32_t pile;              // initial size of the word-history tree (-Pile)
  std::int32_t purgePile;         // word-history purge period in frames, -1 none (-PurgePile)
  std::int32_t resultats;         // initial word capacity of the decoder's result (-Resultats)
  std::int32_t solutions;         // number of solutions asked (-Solutions)
  std::int32_t aller;             // forward back-track nodes, 0 no lattice (-Aller)
  std::int32_t delta;             // maximum score spread per frame of the N-best search (-Delta)
  std::int32_t retour;            // backward search nodes (-Retour)
  std::int32_t purgeBck;          // back-track purge period in frames, -1 none (-PurgeBck)
  std::int32_t inStream;          // input on standard input (-InStream)
  std::int32_t outStream;         // output on standard output (-OutStream)
  std::int32_t anyResult;         // result from the best state if the final one is not active
  std::int32_t alignement;        // alignment lines (-Alignement)
  std::int32_t verbose;           // verbose fields (-Verbose)
  std::int32_t apprentissage;     // supervised decoding with the reference (-Apprentissage)
  std::int32_t preValBck;         // precompiled back tracking (-PreValBck)
  std::int32_t marqueurTemporel;  // word-end frame markers (-MarqueurTemporel, -ScoreTemporel)
  std::int32_t scoreTemporel;     // word-end scores in the markers (-ScoreTemporel)
  std::int32_t noSelect;          // frame selection ignored (-noSelect)
  std::int32_t bdl;               // inputs are BDL utterance lists (-Bdl)
  std::int32_t partialEnd;        // stop at a final partial decoding (-PartialEnd)
  const char* syntaxe;            // syntax network file (-Syntaxe), null when absent
  const char* codage;             // coding-rule file (-Codage), null when absent
  std::int32_t mskNumMot;         // word-number mask for the decoder
};

// Handles of the command definition, held by main for the whole run. main
// stores argc and argv; MkvNbRecoDefineCommand fills the rest.
struct MkvNbRecoCommand {
  int argc;
  char** argv;
  CmdCommand* command;
  // Options, in the order of their declaration.
  CmdEntry* optGkx;
  CmdEntry* optGkz;
  CmdEntry* optBloc;
  CmdEntry* optHeuristique;
  CmdEntry* optMin;
  CmdEntry* optMax;
  CmdEntry* optPile;
  CmdEntry* optPurgePile;
  CmdEntry* optResultats;
  CmdEntry* optSolutions;
  CmdEntry* optRetour;
  CmdEntry* optAller;
  CmdEntry* optDelta;
  CmdEntry* optAnyResult;
  CmdEntry* optInStream;
  CmdEntry* optOutStream;
  CmdEntry* optAlignement;
  CmdEntry* optApprentissage;
  CmdEntry* optVerbose;
  CmdEntry* optMarqueurTemporel;
  CmdEntry* optScoreTemporel;
  CmdEntry* optSelect;
  CmdEntry* optPurgeBck;
  CmdEntry* optPreValBck;
  CmdEntry* optPartialEnd;
  CmdEntry* optSyntaxe;
  CmdEntry* optCodage;
  CmdEntry* optClassesSyntaxiques;
  CmdEntry* optBdl;
  // Arguments.
  CmdEntry* argModele;    // model file
  CmdEntry* argFichiers;  // input file patterns (list, optional)
  CmdEntry* argBdr;       // result file (list, optional; first value used)
};

// The built-in manual, written by main on "?" as "\n\n%s\n\n".
extern const char quendradoc[];

// Stores the default option values.
void MkvNbRecoInitOptions(MkvNbRecoOptions* options);

// Declares the command (without name), its options and arguments into
// cmd->command and the entry handles. Returns the code of the last
// declaration; the other codes are ignored.
unsigned MkvNbRecoDefineCommand(MkvNbRecoCommand* cmd);

// Reads the parsed entries into options, applies minimum values and the
// consistency rules, with their warnings on standard error. Returns 1.
int MkvNbRecoParseOptions(const MkvNbRecoCommand* cmd, MkvNbRecoOptions* options);

// When the entry is present, not negated and has a value, sets *field to the
// value read as a decimal integer; a value below minimum becomes minimum
// after a warning naming description. Otherwise *field is unchanged.
void MkvNbRecoGetOptionValue(const CmdEntry* entry, std::int32_t* field, std::int32_t minimum,
                             const char* description);
