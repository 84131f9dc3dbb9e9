// CMD: command declaration, command-line parsing and usage listing.
#include "toolkit/cmd.h"

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "toolkit/internal/cmd_internal.h"

// Turns command words into values attached to declared options and arguments. A caller creates a
// command, declares entries on it, then parses: an element is copied into one buffer, cut into
// tokens at white space, and a token fills an entry, whose values CMD_Value then hands out. The
// command owns its entries, values and usage lines until CMD_Free, so entry pointers obtained at
// declaration die with it. A parse first clears what an earlier one stored. Syntax errors and help
// requests print the usage on stderr and come back through the status, while the return code of a
// parse reports null pointers, lack of memory and failed prompts.
const char* const CMD_pMesSpecialChars = "=,() \t\n\v\f\r";

// Header that CMD_Error prints before a declaration message. The formats below are handed to
// vfprintf, so their %s count and order must stay in step with the calls that use them.
const char* const CMD_pMonErrDefinition = "\n%s - Erreur, ";
const char* const CMD_pMonErrOptUndef = "option non definie (chaine vide).\n";
const char* const CMD_pMonErrOptBadnam = "mauvais nom d'option: %s\n\t%s\n";
const char* const CMD_pMonErrOptDuplic = "ambiguite entre les options: %s\n\tet: %s\n";
const char* const CMD_pMonArgUndef = "argument non defini (chaine vide).\n";
const char* const CMD_pMonErrArgBadnam = "mauvais nom d'argument: %s\n\t%s\n";
const char* const CMD_pMonErrArgDuplic = "ambiguite entre les arguments: %s\n\tet: %s\n";
const char* const CMD_pMonErrArgObliga = "argument obligatoire: %s\n\tapres un facultatif: %s\n";
const char* const CMD_pMonMsgBadBeginning =
    "Le nom ne doit pas commencer par '-', '=', ',', '(' ou ')'";

// Header for parse errors: the function name, then the whole element being parsed. The
// tab-indented formats that follow complete it through CMD_ErrorParsing.
const char* const CMD_pMonErrParsing = "\n%s - Erreur decodage buffer: %s\n";
const char* const CMD_pMonErrOptUnspec = "\tOption non precisee: %s\n";
const char* const CMD_pMonErrOptAmbigue = "\tAmbiguite decodage option: %s\n";
const char* const CMD_pMonErrOptUnknown = "\tOption inconnue: %s\n";
const char* const CMD_pMonErrOptBadchar = "\tCaractere interdit, decodage option: %s\n";
const char* const CMD_pMonErrOptValinter = "\tValeur interdite pour l'option: %s\n";
const char* const CMD_pMonErrOptValoblig = "\tValeur obligatoire pour l'option: %s\n";
const char* const CMD_pMonErrOptLisinter = "\tListe interdite pour l'option: %s\n";
const char* const CMD_pMonErrOptListfmt = "\tFormat de liste incorrect, option: %s\n";
const char* const CMD_pMonErrSepMissing = "\tManque un separateur apres les valeurs, %s: %s\n";
const char* const CMD_pMonErrArgExcess = "\tTrop d'arguments, erreur d'affectation: %s\n";
const char* const CMD_pMonErrArgBadchar = "\tCaractere interdit, decodage argument: %s\n";
const char* const CMD_pMonErrArgLisinter = "\tListe interdite pour l'argument: %s\n";
const char* const CMD_pMonErrElemLong = "\tElement trop long (plus de %d caracteres)\n";

const char* const CMD_pMonMsgNomProgramme = "Programme %s\n";
const char* const CMD_pMonMsgNomCommande = "\n%s\n";
const char* const CMD_pMonMsgListOptions = "\nLes options possibles de la commande sont:\n";
const char* const CMD_pMonMsgNoOptions = "\nAucune option possible pour cette commande.\n";
const char* const CMD_pMonMsgValInter = "  (Valeur interdite).\n";
const char* const CMD_pMonMsgValFacul = "  (Valeur facultative,";
const char* const CMD_pMonMsgValOblig = "  (Valeur obligatoire,";
const char* const CMD_pMonMsgValListe = " liste).\n";
const char* const CMD_pMonMsgValSimpl = " simple).\n";
const char* const CMD_pMonMsgListeArguments = "\nLes arguments possibles de la commande sont:\n";
const char* const CMD_pMonMsgNoArguments = "\nAucun argument possible pour cette commande.\n";
const char* const CMD_pMonMsgArgFacul = "  (Argument facultatif,";
const char* const CMD_pMonMsgArgOblig = "  (Argument obligatoire,";

namespace {

// One element (command-line word, prompted line or decoded text) holds at
// most this many characters.
constexpr int kMaxElement = 255;

// Tests character codes directly, so the result does not depend on the locale. The range from tab
// to carriage return covers the same five control characters that end a name.
bool CMD_IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A name or value runs up to the first special character or the end of the text. For "out=file"
// the length is 3; it is 0 when the text starts with a special character.
std::size_t CMD_NameLength(const char* text) { return std::strcspn(text, CMD_pMesSpecialChars); }

// Copy of text without its leading and trailing white space; null when
// memory runs out. The caller frees it.
char* CMD_TrimCopy(const char* text) {
  while (CMD_IsBlank(*text)) ++text;
  // The leading blanks are already skipped, so only the tail is left to shorten: "  out \n"
  // becomes "out". A text made of blanks alone gives an empty copy, not null.
  std::size_t len = std::strlen(text);
  while (len > 0 && CMD_IsBlank(text[len - 1])) --len;
  char* copy = static_cast<char*>(std::malloc(len + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, len);
  copy[len] = '\0';
  return copy;
}

// A list node whose text follows it in the same allocation.
template <class Node>
Node* CMD_NewTextNode(const char* text, std::size_t len) {
  // One block holds the node, the characters and the terminator, so a single free releases
  // everything and text must never be freed or replaced on its own.
  void* memory = std::malloc(sizeof(Node) + len + 1);
  if (memory == nullptr) return nullptr;
  Node* node = static_cast<Node*>(memory);
  node->text = reinterpret_cast<char*>(node + 1);
  std::memcpy(node->text, text, len);
  node->text[len] = '\0';
  node->next = nullptr;
  return node;
}

// Suits only nodes built by CMD_NewTextNode, since nothing but the node itself is released. The
// next pointer is read before the free because the node is gone afterwards.
template <class Node>
void CMD_FreeNodes(Node* node) {
  while (node != nullptr) {
    Node* next = node->next;
    std::free(node);
    node = next;
  }
}

// Walks to the end so that lists keep their order of insertion. Arguments are filled, values
// returned and usage lines printed in that order.
template <class Node>
void CMD_AppendNode(Node** head, Node* node) {
  while (*head != nullptr) head = &(*head)->next;
  *head = node;
}

// Drops the values an entry holds from an earlier parse.
void CMD_ClearValues(CmdEntry* entry) {
  CMD_FreeNodes(entry->values);
  entry->values = nullptr;
  // The cursor points into the nodes just freed, so it has to be dropped together with them.
  entry->cursor = nullptr;
}

// Brings a whole list back to its state before any parse; definitions and flags are kept.
void CMD_ResetEntries(CmdEntry* entry) {
  for (; entry != nullptr; entry = entry->next) {
    CMD_ClearValues(entry);
    entry->present = 0;
    entry->negated = 0;
    entry->rank = 0;
  }
}

// Releases a chain of entries with their values and definitions. It also serves for a single entry
// not yet linked, whose next pointer is null thanks to calloc.
void CMD_FreeEntries(CmdEntry* entry) {
  while (entry != nullptr) {
    CmdEntry* next = entry->next;
    CMD_FreeNodes(entry->values);
    std::free(entry->definition);
    std::free(entry);
    entry = next;
  }
}

// What a declaration function needs to know about its list.
struct CmdDeclKind {
  const char* function;
  // Selects the list and the column width to use, and turns on the rule about mandatory arguments
  // following optional ones.
  bool argument;
  unsigned codeUndef, codeBadName, codeDuplic;
  const char* msgUndef;
  const char* msgBadName;
  const char* msgDuplic;
};

const CmdDeclKind kOptionKind = {"CMD_Option",         false,
                                 CMD_ERR_OPT_UNDEF,    CMD_ERR_OPT_BADNAME,
                                 CMD_ERR_OPT_DUPLIC,   CMD_pMonErrOptUndef,
                                 CMD_pMonErrOptBadnam, CMD_pMonErrOptDuplic};
const CmdDeclKind kArgumentKind = {"CMD_Argument",       true,
                                   CMD_ERR_ARG_UNDEF,    CMD_ERR_ARG_BADNAME,
                                   CMD_ERR_ARG_DUPLIC,   CMD_pMonArgUndef,
                                   CMD_pMonErrArgBadnam, CMD_pMonErrArgDuplic};

// Checks a trimmed definition against the earlier entries of its list;
// writes the message and returns its code when it is refused, else 0.
unsigned CMD_CheckDefinition(const CmdDeclKind& kind, const CmdEntry* earlier, const char* text,
                             unsigned short flags) {
  if (*text == '\0') {
    CMD_Error(kind.function, kind.msgUndef);
    return kind.codeUndef;
  }
  // Only the name part counts here; whatever follows a special character in the definition is
  // descriptive text for the usage listing.
  const int n = static_cast<int>(CMD_NameLength(text));
  // A leading '-' would make the parser take the token for an option, and a length of 0 means that
  // the text starts with a special character.
  if (n == 0 || *text == '-') {
    CMD_Error(kind.function, kind.msgBadName, text, CMD_pMonMsgBadBeginning);
    return kind.codeBadName;
  }
  for (; earlier != nullptr; earlier = earlier->next) {
    // The comparison covers the length of the new name, so once "output" is declared, a new "out"
    // is refused as ambiguous, whatever its case.
    if (CMD_CmpString(text, earlier->definition, n) == 0) {
      CMD_Error(kind.function, kind.msgDuplic, text, earlier->definition);
      return kind.codeDuplic;
    }
    // Keeps mandatory arguments ahead of optional ones. Arguments are filled by position, and
    // CMD_CheckArguments relies on this order to stop at the first optional one.
    if (kind.argument && (flags & CMD_VALUE_OPTIONAL) == 0 &&
        (earlier->flags & CMD_VALUE_OPTIONAL) != 0) {
      CMD_Error(kind.function, CMD_pMonErrArgObliga, text, earlier->definition);
      return CMD_ERR_ARG_OBLIGA;
    }
  }
  return 0;
}

// Builds an entry, checks it against its list and links it at the end. On failure nothing is
// linked and *entry is null, provided the pointers passed in were valid. On success the command
// owns the entry and the caller merely borrows it.
unsigned CMD_Declare(const CmdDeclKind& kind, CmdCommand* command, const char* definition,
                     unsigned short flags, CmdEntry** entry) {
  if (command == nullptr || definition == nullptr || entry == nullptr) return CMD_ERR_NULL_POINTER;
  *entry = nullptr;
  CmdEntry* created = static_cast<CmdEntry*>(std::calloc(1, sizeof(CmdEntry)));
  if (created == nullptr) return CMD_ERR_NO_MEMORY;
  created->definition = CMD_TrimCopy(definition);
  if (created->definition == nullptr) {
    std::free(created);
    return CMD_ERR_NO_MEMORY;
  }
  created->flags = flags;

  // The column widens before the checks: a refused text widens it too.
  std::int16_t& width = kind.argument ? command->argumentWidth : command->optionWidth;
  const std::size_t len = std::strlen(created->definition);
  // Width starts at 0 and only grows: definitions of 4 and then 9 characters give 9. The cap keeps
  // the value within the 16-bit field.
  if (len > static_cast<std::size_t>(width)) {
    width = static_cast<std::int16_t>(len > INT16_MAX ? INT16_MAX : len);
  }

  CmdEntry** list = kind.argument ? &command->arguments : &command->options;
  const unsigned code = CMD_CheckDefinition(kind, *list, created->definition, flags);
  if (code != 0) {
    // The entry is not linked yet, so it must be released here or it would leak.
    // CMD_CheckDefinition has already printed the reason.
    CMD_FreeEntries(created);
    return code;
  }
  CMD_AppendNode(list, created);
  *entry = created;
  return 0;
}

}  // namespace

void CMD_Error(const char* function, const char* format, ...) {
  std::fprintf(stderr, CMD_pMonErrDefinition, function);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

// Compares at most n characters without regard to case and gives 0 for equal, 1 for different; the
// result carries no ordering. When n is 0 the texts count as equal, which CMD_FindOption meets
// with a bare negation prefix.
int CMD_CmpString(const char* a, const char* b, int n) {
  for (int i = 0; i < n; ++i) {
    const int ca = std::tolower(static_cast<unsigned char>(a[i]));
    const int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return 1;
    if (ca == 0) return 0;
  }
  return 0;
}

// A null name is accepted and leaves the command unnamed. *command is written only on success, and
// the result must be released with CMD_Free.
unsigned CMD_Define(const char* name, CmdCommand** command) {
  if (command == nullptr) return CMD_ERR_NULL_POINTER;
  CmdCommand* created = static_cast<CmdCommand*>(std::calloc(1, sizeof(CmdCommand)));
  if (created == nullptr) return CMD_ERR_NO_MEMORY;
  if (name != nullptr) {
    created->name = CMD_TrimCopy(name);
    if (created->name == nullptr) {
      std::free(created);
      return CMD_ERR_NO_MEMORY;
    }
  }
  *command = created;
  return 0;
}

unsigned CMD_Option(CmdCommand* command, const char* definition, unsigned short flags,
                    CmdEntry** entry) {
  return CMD_Declare(kOptionKind, command, definition, flags, entry);
}

unsigned CMD_Argument(CmdCommand* command, const char* definition, unsigned short flags,
                      CmdEntry** entry) {
  return CMD_Declare(kArgumentKind, command, definition, flags, entry);
}

// Stores a copy of the line exactly as given, without trimming, so indentation in usage text
// survives.
unsigned CMD_Message(CmdCommand* command, const char* line) {
  if (command == nullptr || line == nullptr) return CMD_ERR_NULL_POINTER;
  CmdUsageLine* node = CMD_NewTextNode<CmdUsageLine>(line, std::strlen(line));
  if (node == nullptr) return CMD_ERR_NO_MEMORY;
  CMD_AppendNode(&command->usage, node);
  return 0;
}

// Replaces the reference text printed at the start of a parse; null removes it. The old text is
// freed before the new one is copied, so text must not point into it, and a failed allocation
// leaves no reference at all.
unsigned CMD_Reference(CmdCommand* command, const char* text) {
  if (command == nullptr) return CMD_ERR_NULL_POINTER;
  std::free(command->reference);
  command->reference = nullptr;
  if (text == nullptr) return 0;
  command->reference = CMD_TrimCopy(text);
  return command->reference == nullptr ? CMD_ERR_NO_MEMORY : 0;
}

// Hands out the values one per call in the order typed, then null. The text belongs to the entry
// and lasts until its values are cleared or the command is freed. Nothing here rewinds the cursor:
// a successful parse of the entry sets it to the first value.
const char* CMD_Value(CmdEntry* entry) {
  if (entry == nullptr || entry->cursor == nullptr) return nullptr;
  const char* text = entry->cursor->text;
  entry->cursor = entry->cursor->next;
  return text;
}

void CMD_Show(const CmdEntry* entry, const char* label) {
  if (entry == nullptr || label == nullptr) return;
  std::fprintf(stderr, "%s\n", label);
  // After a parse that ended in an error or a help request the entries have been reset, so this
  // branch is the one taken.
  if (!entry->present) {
    std::fputs("\tNon present dans la commande.\n", stderr);
    return;
  }
  std::fprintf(stderr, "\tPresent%s", entry->negated ? ", Annule" : "");
  std::fprintf(stderr, ",  Rang = %d.\n", entry->rank);
  if (entry->values == nullptr) {
    std::fputs("\tAucune valeur detectee.\n", stderr);
    return;
  }
  std::fprintf(stderr, "\tListe des valeurs: \"%s\"", entry->values->text);
  for (const CmdValue* value = entry->values->next; value != nullptr; value = value->next) {
    std::fprintf(stderr, ", \"%s\"", value->text);
  }
  std::fputs(".\n", stderr);
}

// Accepts null. Entries, values and texts go with the command, so pointers obtained from
// CMD_Option, CMD_Argument or CMD_Value are invalid afterwards.
unsigned CMD_Free(CmdCommand* command) {
  if (command == nullptr) return 0;
  CMD_FreeEntries(command->arguments);
  CMD_FreeEntries(command->options);
  CMD_FreeNodes(command->usage);
  std::free(command->reference);
  std::free(command->name);
  std::free(command);
  return 0;
}

// Prints the notice, then holds the caller for about the given number of seconds and returns that
// same number.
unsigned CMD_TexteCopyright(unsigned seconds) {
  static const char* const kNotice[15] = {
      "    Logiciel de reconnaissance de la parole du projet Orvanta.",
      "",
      "    Ce logiciel et sa documentation sont la propriete de leurs",
      "    auteurs. Toute reproduction, diffusion ou modification, totale",
      "    ou partielle, sans autorisation ecrite prealable est interdite.",
      "",
      "    Le logiciel est fourni tel quel, sans garantie d'aucune sorte,",
      "    expresse ou implicite, notamment d'adequation a un usage",
      "    particulier. Les auteurs ne sauraient etre tenus responsables",
      "    des dommages directs ou indirects resultant de son utilisation.",
      "",
      "    L'utilisation de ce programme vaut acceptation de ces conditions.",
      "",
      "    Veuillez patienter...",
      "",
  };
  std::fprintf(stderr, "%70s\n", "");
  // The format both pads and cuts to 70 characters, so the lines form a block of constant width.
  for (const char* line : kNotice) std::fprintf(stderr, "%-70.70s\n", line);
  std::fprintf(stderr, "%70s\n%70s\n", "", "");
  const std::time_t start = std::time(nullptr);
  // Polls the clock without sleeping. With 0 seconds the condition fails at once and there is no
  // wait.
  while (std::difftime(std::time(nullptr), start) < static_cast<double>(seconds)) {
  }
  return seconds;
}

// ---------------------------------------------------------------------------
// Parsing

namespace {

// Shared by the steps of one parse. The cursor always moves inside element, so the caller's
// strings are never modified, and error headers can show the complete element even when the cursor
// is far into it.
struct CmdParseState {
  std::int32_t counter;  // number of the next token, 1 for the first
  std::int32_t status;   // 1 complete, -1 help shown, 0 error
  char element[kMaxElement + 1];
  char* cursor;  // next character of element to parse
  CmdCommand* command;
  const char* programName;  // may be null
  const char* headerName;   // function named in error headers
  int noPrompt;
};

// Outcome of one parsing step. kAbort: an error or a help request has been
// reported and the parse ends with the status it set.
enum class CmdStep { kOk, kAbort, kNoMemory, kReadFault, kPrompted };

// Prints the header, the detail and the usage, then sets status 0. It returns kAbort so that a
// step can report and leave in one statement.
CmdStep CMD_ErrorParsing(CmdParseState& st, const char* format, ...) {
  std::fprintf(stderr, CMD_pMonErrParsing, st.headerName, st.element);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  if (st.programName != nullptr) std::fputc('\n', stderr);
  CMD_ShowSyntaxe(st.programName, st.command, stderr);
  st.status = 0;
  return CmdStep::kAbort;
}

// Status -1 lets the caller tell a help request from an error, although both end the parse through
// kAbort.
CmdStep CMD_Help(CmdParseState& st) {
  CMD_ShowSyntaxe(st.programName, st.command, stderr);
  st.status = -1;
  return CmdStep::kAbort;
}

// Copies len characters, since the run in the buffer is not terminated and the buffer is reused
// for the next element.
bool CMD_AddValue(CmdEntry* entry, const char* text, std::size_t len) {
  CmdValue* value = CMD_NewTextNode<CmdValue>(text, len);
  if (value == nullptr) return false;
  CMD_AppendNode(&entry->values, value);
  return true;
}

// Reads one value (the run up to the next special character, possibly
// empty) at the cursor into the entry.
bool CMD_ReadValue(CmdParseState& st, CmdEntry* entry) {
  // An empty run still adds a value, so "(a,,b)" yields "a", "" and "b". The cursor stops on the
  // character that ended the run, which the caller has to examine.
  const std::size_t len = CMD_NameLength(st.cursor);
  if (!CMD_AddValue(entry, st.cursor, len)) return false;
  st.cursor += len;
  return true;
}

bool CMD_AtSeparator(const CmdParseState& st) {
  return *st.cursor == '\0' || CMD_IsBlank(*st.cursor);
}

// Copies one element into the buffer; an element that does not fit is
// refused (its first characters are shown in the header).
CmdStep CMD_LoadElement(CmdParseState& st, const char* text) {
  const std::size_t len = std::strlen(text);
  // At most 255 characters are kept, leaving room for the terminator. A longer element is cut only
  // so that the error header can show its beginning; it is never parsed.
  const std::size_t kept = len > kMaxElement ? kMaxElement : len;
  std::memcpy(st.element, text, kept);
  st.element[kept] = '\0';
  st.cursor = st.element;
  if (len > kMaxElement) return CMD_ErrorParsing(st, CMD_pMonErrElemLong, kMaxElement);
  return CmdStep::kOk;
}

// Finds the option named at the cursor (just after its "-").
CmdStep CMD_FindOption(CmdParseState& st, CmdEntry** found) {
  // Steps back onto the '-', which the caller has just passed, so that messages show the option as
  // it was typed.
  const char* shown = st.cursor - 1;
  const char* token = st.cursor;
  const int n = static_cast<int>(CMD_NameLength(token));
  // "-?" asks for the usage. A lone "-", or one followed by a special character, has no name and
  // is an error.
  if (n == 1 && token[0] == '?') return CMD_Help(st);
  if (n == 0) return CMD_ErrorParsing(st, CMD_pMonErrOptUnspec, shown);

  // p is the length of a possible negation prefix: 2 for a token starting with "no", 1 for a lone
  // "n" that ends the element, else 0. The prefix is only a candidate, as the token may also be a
  // plain name such as "note".
  int p = 0;
  if (std::tolower(static_cast<unsigned char>(token[0])) == 'n') {
    if (std::tolower(static_cast<unsigned char>(token[1])) == 'o') {
      p = 2;
    } else if (n == 1 && token[1] == '\0') {
      p = 1;
    }
  }

  CmdEntry* match = nullptr;
  std::uint16_t negated = 0;
  // Names may be abbreviated, because only the typed length is compared. The scan goes on after a
  // match so that an abbreviation fitting two options is refused instead of going to the first one
  // declared.
  for (CmdEntry* option = st.command->options; option != nullptr; option = option->next) {
    if (CMD_CmpString(token, option->definition, n) == 0) {
      if (match != nullptr) return CMD_ErrorParsing(st, CMD_pMonErrOptAmbigue, shown);
      match = option;
      negated = 0;
    }
    // For "-noverb", n is 6 and p is 2, so the 4 characters "verb" are compared and match a
    // negatable "verbose". When the prefix is the whole token, 0 characters are compared and any
    // negatable option matches.
    if ((option->flags & CMD_NEGATABLE) != 0 && p > 0 &&
        CMD_CmpString(token + p, option->definition, n - p) == 0) {
      if (match != nullptr) return CMD_ErrorParsing(st, CMD_pMonErrOptAmbigue, shown);
      match = option;
      negated = 1;
    }
  }
  if (match == nullptr) return CMD_ErrorParsing(st, CMD_pMonErrOptUnknown, shown);

  // The last occurrence of an option wins.
  CMD_ClearValues(match);
  match->present = 1;
  match->negated = negated;
  match->rank = static_cast<std::int16_t>(st.counter);
  st.cursor += n;
  *found = match;
  return CmdStep::kOk;
}

// Reads the values of an option, the cursor right after its name.
CmdStep CMD_ValeursOption(CmdParseState& st, CmdEntry* option) {
  const char* text = option->definition;
  // No value was typed. The values were cleared when the option was found, so CMD_Value returns
  // null for it.
  if (CMD_AtSeparator(st)) {
    if ((option->flags & (CMD_VALUE_OPTIONAL | CMD_VALUE_FORBIDDEN)) == 0) {
      return CMD_ErrorParsing(st, CMD_pMonErrOptValoblig, text);
    }
    return CmdStep::kOk;
  }
  if (*st.cursor != '=') return CMD_ErrorParsing(st, CMD_pMonErrOptBadchar, text);
  if ((option->flags & CMD_VALUE_FORBIDDEN) != 0) {
    return CMD_ErrorParsing(st, CMD_pMonErrOptValinter, text);
  }
  ++st.cursor;
  // An option list needs parentheses, as in "-x=(a,b)". White space also ends a value, so "(a b)"
  // stops at the blank and is reported as a malformed list.
  if (*st.cursor == '(') {
    if ((option->flags & CMD_VALUE_LIST) == 0) {
      return CMD_ErrorParsing(st, CMD_pMonErrOptLisinter, text);
    }
    ++st.cursor;
    for (;;) {
      if (!CMD_ReadValue(st, option)) return CmdStep::kNoMemory;
      if (*st.cursor != ',') break;
      ++st.cursor;
    }
    if (*st.cursor != ')') return CMD_ErrorParsing(st, CMD_pMonErrOptListfmt, text);
    ++st.cursor;
  } else if (!CMD_ReadValue(st, option)) {
    return CmdStep::kNoMemory;
  }
  // The value must be followed by white space or the end of the element. For "-x=a,b" the value
  // "a" is read, and the comma left at the cursor is reported here.
  if (!CMD_AtSeparator(st)) return CMD_ErrorParsing(st, CMD_pMonErrSepMissing, "option", text);
  // Set once the list is complete, so that CMD_Value starts at the first value.
  option->cursor = option->values;
  return CmdStep::kOk;
}

// Gives the argument token at the cursor to the first argument still empty.
CmdStep CMD_ParsingArgument(CmdParseState& st) {
  const char* token = st.cursor;
  if (CMD_NameLength(token) == 1 && token[0] == '?') return CMD_Help(st);
  CmdEntry* argument = st.command->arguments;
  while (argument != nullptr && argument->present) argument = argument->next;
  if (argument == nullptr) return CMD_ErrorParsing(st, CMD_pMonErrArgExcess, token);

  const char* text = argument->definition;
  if (!CMD_ReadValue(st, argument)) return CmdStep::kNoMemory;
  if (!CMD_AtSeparator(st)) {
    // Unlike options, arguments write their lists without parentheses, as in "a,b,c". Any other
    // special character here, such as '=' or '(', is refused.
    if (*st.cursor != ',') return CMD_ErrorParsing(st, CMD_pMonErrArgBadchar, text);
    if ((argument->flags & CMD_VALUE_LIST) == 0) {
      return CMD_ErrorParsing(st, CMD_pMonErrArgLisinter, text);
    }
    while (*st.cursor == ',') {
      ++st.cursor;
      if (!CMD_ReadValue(st, argument)) return CmdStep::kNoMemory;
    }
    if (!CMD_AtSeparator(st)) {
      return CMD_ErrorParsing(st, CMD_pMonErrSepMissing, "argument", text);
    }
  }
  argument->rank = static_cast<std::int16_t>(st.counter);
  argument->cursor = argument->values;
  // Marked present only after the whole token was accepted; this is what makes the next token go
  // to the following argument.
  argument->present = 1;
  return CmdStep::kOk;
}

// Parses every token of the element in the buffer.
CmdStep CMD_ParseBuffer(CmdParseState& st) {
  // One element may hold several tokens: a quoted word "a b" fills two arguments. A step that
  // succeeds leaves the cursor on white space or at the end, so the loop always advances.
  for (;;) {
    while (CMD_IsBlank(*st.cursor)) ++st.cursor;
    if (*st.cursor == '\0') return CmdStep::kOk;
    CmdStep step;
    if (*st.cursor == '-') {
      ++st.cursor;
      CmdEntry* option = nullptr;
      step = CMD_FindOption(st, &option);
      if (step == CmdStep::kOk) step = CMD_ValeursOption(st, option);
    } else {
      step = CMD_ParsingArgument(st);
    }
    if (step != CmdStep::kOk) return step;
    // Options and arguments share this count, which becomes their rank: in "-v in.txt" the option
    // has rank 1 and the argument rank 2.
    ++st.counter;
  }
}

// kOk when no mandatory argument is missing; kPrompted when the buffer holds
// a line read for the first missing one.
CmdStep CMD_CheckArguments(CmdParseState& st) {
  const CmdEntry* missing = nullptr;
  for (const CmdEntry* arg = st.command->arguments; arg != nullptr; arg = arg->next) {
    // Declaration refuses a mandatory argument after an optional one, so nothing beyond this point
    // can be mandatory.
    if ((arg->flags & CMD_VALUE_OPTIONAL) != 0) break;
    if (!arg->present) {
      missing = arg;
      break;
    }
  }
  if (missing == nullptr) return CmdStep::kOk;
  // Set before prompting so that a failed read reports status 0 along with its error code.
  st.status = 0;
  if (st.noPrompt) {
    // Empties the buffer so that the header does not blame the last element parsed for a missing
    // one.
    st.element[0] = '\0';
    return CMD_ErrorParsing(st, "Argument obligatoire absent '%s'\n", missing->definition);
  }
  std::fprintf(stderr, "\t%s ? ", missing->definition);
  char line[kMaxElement + 1];
  if (std::fgets(line, sizeof line, stdin) == nullptr) return CmdStep::kReadFault;
  const std::size_t len = std::strlen(line);
  // A missing newline means the line did not fit or the input ended inside it. The buffer takes
  // 254 characters plus the newline; a longer line is a read fault and is not cut.
  if (len == 0 || line[len - 1] != '\n') return CmdStep::kReadFault;
  line[len - 1] = '\0';
  // The newline has become the terminator, so len bytes cover the text and its end.
  std::memcpy(st.element, line, len);
  st.cursor = st.element;
  return CmdStep::kPrompted;
}

// Common core of the parsing entry points. It returns 0 even for a syntax error or a help request,
// so callers must look at *status: 1 complete, 0 error, -1 help shown.
unsigned CMD_ParseData(const char* programName, const char* headerName, CmdCommand* command,
                       const char* const* elements, int count, int noPrompt, int* status) {
  CmdParseState st{};
  st.counter = 1;
  st.status = 0;
  st.command = command;
  st.programName = programName;
  st.headerName = headerName;
  st.noPrompt = noPrompt;
  CMD_ResetEntries(command->options);
  CMD_ResetEntries(command->arguments);

  CmdStep step = CmdStep::kOk;
  for (int i = 0; i < count && step == CmdStep::kOk; ++i) {
    // A null element is treated as empty and yields no token.
    step = CMD_LoadElement(st, elements[i] != nullptr ? elements[i] : "");
    if (step == CmdStep::kOk) step = CMD_ParseBuffer(st);
  }
  // A prompted line is parsed like any other element, so it may hold options or several arguments.
  // An empty line fills nothing and the same argument is asked for again. Success is reached only
  // when CMD_CheckArguments finds nothing missing.
  while (step == CmdStep::kOk) {
    step = CMD_CheckArguments(st);
    if (step != CmdStep::kPrompted) break;
    step = CMD_ParseBuffer(st);
  }

  switch (step) {
    case CmdStep::kOk:
      *status = 1;
      return 0;
    case CmdStep::kAbort:
      // No partly parsed value survives an error or a help request.
      CMD_ResetEntries(command->options);
      CMD_ResetEntries(command->arguments);
      *status = st.status;
      return 0;
    case CmdStep::kNoMemory:
      *status = st.status;
      return CMD_ERR_NO_MEMORY;
    case CmdStep::kReadFault:
    // The loop above never ends on kPrompted; the case is listed so that the switch names each
    // step.
    case CmdStep::kPrompted:
      break;
  }
  *status = st.status;
  return CMD_ERR_PROMPT_READ;
}

}  // namespace

// Prints the command name, banner and reference, each only if set, before parsing. A nonzero
// noPrompt turns a missing mandatory argument into an error instead of a question on stdin.
unsigned CMD_ParseNoInterac(CmdCommand* command, int argc, char** argv, const char* banner,
                            int* status, int noPrompt) {
  if (command == nullptr || argv == nullptr || status == nullptr) return CMD_ERR_NULL_POINTER;
  if (command->name != nullptr) std::fprintf(stderr, CMD_pMonMsgNomCommande, command->name);
  if (banner != nullptr) std::fprintf(stderr, "%s\n", banner);
  if (command->reference != nullptr) std::fprintf(stderr, "%s\n\n", command->reference);
  const char* programName = argc > 0 ? argv[0] : nullptr;
  // The first word is the program name and is not parsed. With no other word, argv is passed
  // unmoved and the count of 0 keeps it from being read.
  const int count = argc > 1 ? argc - 1 : 0;
  return CMD_ParseData(programName, "CMD_ParseCopyright", command, argv + (count > 0 ? 1 : 0),
                       count, noPrompt, status);
}

unsigned CMD_ParseCopyright(CmdCommand* command, int argc, char** argv, const char* banner,
                            int* status) {
  return CMD_ParseNoInterac(command, argc, argv, banner, status, 0);
}

unsigned CMD_Parse(CmdCommand* command, int argc, char** argv, int* status) {
  return CMD_ParseNoInterac(command, argc, argv, nullptr, status, 0);
}

// Parses a text as a single element, so it is limited to 255 characters and split at white space.
// A missing mandatory argument is still prompted for. *status is written only when the result is
// 0.
unsigned CMD_Decode(CmdCommand* command, const char* text, int* status) {
  if (command == nullptr || text == nullptr || status == nullptr) return CMD_ERR_NULL_POINTER;
  int parsed = 0;
  const unsigned result = CMD_ParseData(nullptr, "CMD_Decode", command, &text, 1, 0, &parsed);
  if (result == 0) *status = parsed;
  return result;
}

void CMD_ShowSyntaxe(const char* programName, const CmdCommand* command, FILE* stream) {
  if (command == nullptr || stream == nullptr) return;
  // The program name takes precedence; CMD_Decode has none, so its usage shows the command name
  // instead.
  if (programName != nullptr) {
    std::fprintf(stream, CMD_pMonMsgNomProgramme, programName);
  } else if (command->name != nullptr) {
    std::fprintf(stream, CMD_pMonMsgNomCommande, command->name);
  }
  for (const CmdUsageLine* line = command->usage; line != nullptr; line = line->next) {
    std::fprintf(stream, "%s\n", line->text);
  }

  std::fputs(command->options != nullptr ? CMD_pMonMsgListOptions : CMD_pMonMsgNoOptions, stream);
  for (const CmdEntry* option = command->options; option != nullptr; option = option->next) {
    const bool negatable = (option->flags & CMD_NEGATABLE) != 0;
    // Both formats take the same room: the four characters of "[no]" are balanced by four spaces
    // after a plain name, which keeps the descriptions aligned.
    std::fprintf(stream, negatable ? "    -[no]%-*s" : "    -%-*s    ", command->optionWidth,
                 option->definition);
    // With values forbidden, the optional and list flags have no bearing, so the rest of the
    // description is skipped.
    if ((option->flags & CMD_VALUE_FORBIDDEN) != 0) {
      std::fputs(CMD_pMonMsgValInter, stream);
      continue;
    }
    std::fputs(
        (option->flags & CMD_VALUE_OPTIONAL) != 0 ? CMD_pMonMsgValFacul : CMD_pMonMsgValOblig,
        stream);
    std::fputs((option->flags & CMD_VALUE_LIST) != 0 ? CMD_pMonMsgValListe : CMD_pMonMsgValSimpl,
               stream);
  }

  std::fputs(command->arguments != nullptr ? CMD_pMonMsgListeArguments : CMD_pMonMsgNoArguments,
             stream);
  for (const CmdEntry* arg = command->arguments; arg != nullptr; arg = arg->next) {
    std::fprintf(stream, "    %-*s    ", command->argumentWidth, arg->definition);
    std::fputs((arg->flags & CMD_VALUE_OPTIONAL) != 0 ? CMD_pMonMsgArgFacul : CMD_pMonMsgArgOblig,
               stream);
    std::fputs((arg->flags & CMD_VALUE_LIST) != 0 ? CMD_pMonMsgValListe : CMD_pMonMsgValSimpl,
               stream);
  }
  std::fputc('\n', stream);
}
