// CMD: declaration of a program's command line (options, positional
// arguments, usage lines, reference text) and its parsing, from the process
// arguments or from one line of text. Options are found by an abbreviated,
// case-insensitive name, may be negated by the prefix "no", and take a value
// or a parenthesised list; each argument takes one token, possibly a
// comma-separated list. Definition errors, parse errors and the usage
// listing go to standard error.
//
// Every function returns 0 for success, 17 when memory runs out, 18 for a
// missing required pointer, or one of the CMD codes below.
#pragma once

#include <cstdint>
#include <cstdio>

// Entry flags, combined by OR. 0: option with a mandatory single value,
// or a mandatory single-valued argument.
inline constexpr unsigned short CMD_VALUE_OPTIONAL = 1;   // value (or argument) may be omitted
inline constexpr unsigned short CMD_VALUE_FORBIDDEN = 2;  // option takes no value (a switch)
inline constexpr unsigned short CMD_VALUE_LIST = 4;       // several values allowed
inline constexpr unsigned short CMD_NEGATABLE = 8;        // option may be given as -noName

// Result codes.
inline constexpr unsigned CMD_ERR_NO_MEMORY = 17;     // memory exhausted
inline constexpr unsigned CMD_ERR_NULL_POINTER = 18;  // a required pointer is null
inline constexpr unsigned CMD_ERR_PROMPT_READ = 546;  // prompted argument line unreadable
inline constexpr unsigned CMD_ERR_OPT_UNDEF = 547;    // empty option definition
inline constexpr unsigned CMD_ERR_OPT_BADNAME = 548;  // option name begins badly
inline constexpr unsigned CMD_ERR_OPT_DUPLIC = 549;   // option name clashes with an earlier one
inline constexpr unsigned CMD_ERR_ARG_UNDEF = 550;    // empty argument definition
inline constexpr unsigned CMD_ERR_ARG_BADNAME = 551;  // argument name begins badly
inline constexpr unsigned CMD_ERR_ARG_DUPLIC = 552;   // argument name clashes with an earlier one
inline constexpr unsigned CMD_ERR_ARG_OBLIGA = 553;   // mandatory argument after an optional one

// One value given to an option or argument; the text lives in the same
// allocation as the node.
struct CmdValue {
  char* text;
  CmdValue* next;
};

// One usage line of a command (a copy, in the same allocation as the node).
struct CmdUsageLine {
  char* text;
  CmdUsageLine* next;
};

// One option or argument of a command, owned by the command. present,
// negated and rank describe the last parse; values are read with CMD_Value.
struct CmdEntry {
  char* definition;       // trimmed definition text, kept whole
  std::uint16_t flags;    // CMD_VALUE_... and CMD_NEGATABLE
  std::uint16_t present;  // 1 when the last parse found the option (or filled the argument)
  std::uint16_t negated;  // 1 when the last parse found the option in its "no" form
  std::int16_t rank;      // number of the token that set the entry (first token is 1)
  CmdValue* values;       // values of the last parse, in the order given
  CmdValue* cursor;       // next value handed out by CMD_Value
  CmdEntry* next;         // next entry of the same list
};

// A declared command; owns its entries, usage lines and texts.
struct CmdCommand {
  char* name;                  // trimmed name, null when none
  char* reference;             // trimmed reference text, null when none
  CmdUsageLine* usage;         // usage lines in the order of CMD_Message
  CmdEntry* options;           // options in declaration order
  CmdEntry* arguments;         // arguments in declaration order
  std::int16_t optionWidth;    // longest option definition so far (listing column)
  std::int16_t argumentWidth;  // longest argument definition so far
};

// Special characters: they end a name or a value.
extern const char* const CMD_pMesSpecialChars;

// Definition error texts.
extern const char* const CMD_pMonErrDefinition;
extern const char* const CMD_pMonErrOptUndef;
extern const char* const CMD_pMonErrOptBadnam;
extern const char* const CMD_pMonErrOptDuplic;
extern const char* const CMD_pMonArgUndef;
extern const char* const CMD_pMonErrArgBadnam;
extern const char* const CMD_pMonErrArgDuplic;
extern const char* const CMD_pMonErrArgObliga;
extern const char* const CMD_pMonMsgBadBeginning;

// Parse error texts.
extern const char* const CMD_pMonErrParsing;
extern const char* const CMD_pMonErrOptUnspec;
extern const char* const CMD_pMonErrOptAmbigue;
extern const char* const CMD_pMonErrOptUnknown;
extern const char* const CMD_pMonErrOptBadchar;
extern const char* const CMD_pMonErrOptValinter;
extern const char* const CMD_pMonErrOptValoblig;
extern const char* const CMD_pMonErrOptLisinter;
extern const char* const CMD_pMonErrOptListfmt;
extern const char* const CMD_pMonErrSepMissing;
extern const char* const CMD_pMonErrArgExcess;
extern const char* const CMD_pMonErrArgBadchar;
extern const char* const CMD_pMonErrArgLisinter;
extern const char* const CMD_pMonErrElemLong;  // element longer than 255 characters

// Usage listing texts.
extern const char* const CMD_pMonMsgNomProgramme;
extern const char* const CMD_pMonMsgNomCommande;
extern const char* const CMD_pMonMsgListOptions;
extern const char* const CMD_pMonMsgNoOptions;
extern const char* const CMD_pMonMsgValInter;
extern const char* const CMD_pMonMsgValFacul;
extern const char* const CMD_pMonMsgValOblig;
extern const char* const CMD_pMonMsgValListe;
extern const char* const CMD_pMonMsgValSimpl;
extern const char* const CMD_pMonMsgListeArguments;
extern const char* const CMD_pMonMsgNoArguments;
extern const char* const CMD_pMonMsgArgFacul;
extern const char* const CMD_pMonMsgArgOblig;

// Creates an empty command named by a trimmed copy of name (null: no name).
// 18 when command is null; 17 (then *command is not set); else 0.
unsigned CMD_Define(const char* name, CmdCommand** command);

// Appends an option with a trimmed copy of definition and hands back its
// entry, valid until CMD_Free. 18, 17, 547, 548, 549 (message on standard
// error, command unchanged); else 0.
unsigned CMD_Option(CmdCommand* command, const char* definition, unsigned short flags,
                    CmdEntry** entry);

// The same for an argument: 18, 17, 550, 551, 552, 553; else 0.
unsigned CMD_Argument(CmdCommand* command, const char* definition, unsigned short flags,
                      CmdEntry** entry);

// Appends a copy of line (not trimmed) to the usage lines. 18, 17, 0.
unsigned CMD_Message(CmdCommand* command, const char* line);

// Replaces the reference text by a trimmed copy of text; null removes it.
// 18 when command is null; 17 (the command then has no reference); else 0.
unsigned CMD_Reference(CmdCommand* command, const char* text);

// The value at the entry's cursor, and advances the cursor; null when no
// value is left or entry is null. The text belongs to the entry.
const char* CMD_Value(CmdEntry* entry);

// Writes the state of an entry after a parse to standard error.
void CMD_Show(const CmdEntry* entry, const char* label);

// Frees the command and everything it owns; null is accepted. Always 0.
unsigned CMD_Free(CmdCommand* command);

// Writes a legal notice to standard error, then busy-waits until the given
// number of wall-clock seconds have passed; returns seconds.
unsigned CMD_TexteCopyright(unsigned seconds);

// Parses argv[1] to argv[argc-1] (argv[0] is the program name). Writes the
// command's name, the banner (when not null) and the reference first. With
// noPrompt 0 a missing mandatory argument is asked for on standard input,
// otherwise it is an error. *status: 1 complete, -1 help shown, 0 error
// reported (also set when the result is not 0). Result 18, 17, 546 or 0.
unsigned CMD_ParseNoInterac(CmdCommand* command, int argc, char** argv, const char* banner,
                            int* status, int noPrompt);

// CMD_ParseNoInterac with noPrompt 0.
unsigned CMD_ParseCopyright(CmdCommand* command, int argc, char** argv, const char* banner,
                            int* status);

// CMD_ParseNoInterac with no banner and noPrompt 0.
unsigned CMD_Parse(CmdCommand* command, int argc, char** argv, int* status);

// Parses text as one element, without program name, name, banner or
// reference; prompting allowed. 18; a non-zero parse result (status then
// unchanged); else 0 with *status 1, -1 or 0.
unsigned CMD_Decode(CmdCommand* command, const char* text, int* status);

// Writes the usage listing of the command on stream.
void CMD_ShowSyntaxe(const char* programName, const CmdCommand* command, FILE* stream);
