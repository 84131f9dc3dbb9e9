// Vocabulary and syntactic class set-up of quendra: the coding rules
// (-Codage, "A = B ;" rules read through the text reader, so comments,
// #include and #define work), the reference vocabulary list
// (-Apprentissage), the entry states of the syntactic classes selected by
// pattern (-ClassesSyntaxiques) with the precompiled back tracking, the word
// table per empty transition given to the N-best search, the vocabulary of
// the syntax network, and the two adapters through which the N-best layer
// asks the syntax network.
//
// Word numbers are those of the model descriptor; word 0 is the no-word entry.
#pragma once

#include <cstdint>

#include "nbest/mnbs_synt.h"

struct MkvNbReco;
struct CmdEntry;
struct FsnNode;

// Code of an ill-formed coding-rule file (something follows the rules).
inline constexpr unsigned MKV_NB_ERR_CODAGE = 417;

// Size of the error text handed to MkvNbRecoInitClasseSynt.
inline constexpr int MKV_NB_ERROR_TEXT_SIZE = 4096;

// Coding rules (start-up step with -Codage). Completes the rules file name
// into run->codName from run->options.codage and run->modelName (".cod", the
// model's directory), builds run->codList from the model's words and applies
// the rules. A rule naming a word the model lacks draws
// " ! ERROR Correspondance : Mot '%s' inexistant\n" on standard error and is
// ignored. Returns 0; when the file cannot be opened or is not well formed,
// writes "ABORT (TXT) : %s" with the reader's text on standard error and
// returns the reader's code (or MKV_NB_ERR_CODAGE): main then ends with 255.
unsigned MkvNbRecoLectureCodage(MkvNbReco* run);

// Reference list (start-up step with -Apprentissage): run->refList "nom" with
// the names of the words 1 to n-1. When it cannot be created, writes
// "Erreur a la la determination de la liste de symboles du modele\n" on
// standard error and leaves run->refList null (the run goes on).
void MkvNbRecoInitListeRef(MkvNbReco* run);

// Entry states of the classes selected by the ClassesSyntaxiques entry (all
// classes when it is absent or null), precompiled back tracking, one-node-
// per-state lattice for a plain one-best run, transition words and, with a
// syntax network, its vocabulary. Needs run->mkv, run->vit and the options.
// Returns 0; otherwise errorText (MKV_NB_ERROR_TEXT_SIZE bytes) holds the
// whole fatal message, e.g. "Mapping vocabulary to fsn: ...", and -1 is
// returned. Without errorText a failure ends the run (FatalError, status 1).
int MkvNbRecoInitClasseSynt(MkvNbReco* run, const CmdEntry* classes, char* errorText = nullptr);

// Word number that the N-best search sees for model word `word` (the
// transition-word mapping): the word itself without coding rules, else the
// first user word of its rules-list unit. A word whose name has no unit in
// the rules list keeps its own number ("no mapping").
std::uint32_t MkvNbCodeWord(const MkvNbReco* run, std::uint32_t word);

// Syntax callback of the N-best layer (user = the run record): with a node,
// the network node reached by the word (the same node for a transparent
// word, null when the network forbids it); with null, the network's root.
void* MkvNbSyntAddWord(void* run, void* node, std::uint32_t word);

// Sentence-test callback of the N-best layer: 1 when the node ends a complete
// sentence of the network, else 0.
int MkvNbIsPhraseComplet(void* run, void* node);

// The same two, typed with the run record and the network's nodes.
FsnNode* MkvNbSyntAddWord(MkvNbReco* run, FsnNode* node, std::int32_t word);
int MkvNbIsPhraseComplet(MkvNbReco* run, FsnNode* node);
