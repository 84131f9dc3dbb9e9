// TXT: token reader of text files and memory texts, with directives and synonyms.
#include "toolkit/txt.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "toolkit/cvt.h"

// The pointers themselves are not const, so a text can be swapped at run time. A replacement must
// keep the same conversions in the same order, because the callers pass fixed argument lists that
// the compiler can't check against it.
const char* TXT_pMonLstDecBuff = "Decodage du buffer: %s";
const char* TXT_pMonLstPosition = "Position courante : %s";
const char* TXT_pMonLstDecSyno = "Dans le synonyme \"%s\" = %s";
const char* TXT_pMonLstCalSyno = "Appele par synonyme \"%s\" = %s";
const char* TXT_pMonLstSynLine = "Detecte dans la ligne : %s";
const char* TXT_pMonLstCurFile = "Ligne %d du fichier %s\n";
const char* TXT_pMonLstCalFile = "Appele ligne %d du fichier %s\n";
const char* TXT_pMonMsgEndData = "%s - Fin inopinee des donnees.\n";
const char* TXT_pMonMsgBadToken = "%s - Token \"%s\" incorrect [type %s].\n";
const char* TXT_pMonMsgTypeExpected = "%s - On aurait du trouver ";
const char* TXT_pMonMsgSepaExpected = "%s - On aurait du trouver le separateur \"%c\".\n";
const char* TXT_pMonMsgSepaListe = "%s - On aurait du trouver un des separateurs \"%c\"";
const char* TXT_pMonMsgIntOverflow = "%s - Debordement de la valeur entiere \"%s\".\n";
const char* TXT_pMonMsgIntBadformat = "%s - Format incorrect de la valeur entiere \"%s\".\n";
const char* TXT_pMonMsgIntNovalue = "%s - Valeur entiere non trouvee - Fin de donnees.\n";
const char* TXT_pMonMsgFloatOverflow = "%s - Debordement de la valeur reelle \"%s\".\n";
const char* TXT_pMonMsgFloatBadformat = "%s - Format incorrect de la valeur reelle \"%s\".\n";
const char* TXT_pMonMsgFloatNovalue = "%s - Valeur reelle non trouvee - Fin de donnees.\n";

namespace {

constexpr unsigned kNoMemory = 17;
constexpr unsigned kNullPointer = 18;
constexpr std::uint32_t kDirectiveLine = 4;
// ReadLine recognises a line that is too long by finding more than this many characters in the
// buffer, so the buffer capacity, kMaxToken, has to stay above this value.
constexpr std::size_t kMaxLine = 8190;  // characters of a line, line end included
constexpr std::size_t kMaxToken = TXT_LINE_SIZE - 1;
// Tells the end states from real tokens in a kind. The low byte is left out because a separator
// keeps its character there.
constexpr unsigned short kNoTokenBits = 0x0700;
constexpr unsigned short kEndOfDataBit = 0x0200;
const char kEmptyText[] = "";

const char kMsgIncludeNoName[] = "Erreur fatale : #include sans nom de fichier.\n";
const char kMsgIncludeBadName[] = "Erreur fatale  : nom de fichier incorrect dans #include.\n";
const char kMsgEscape[] = "Erreur fatale : sequence d'echappement interdite.\n";
const char kMsgUnterminated[] = "Erreur fatale : Chaine de caracteres non terminee.\n";
const char kMsgIncludeFailed[] = "Erreur fatale sur #include :\n\t %s\n";
const char kMsgIncludeDepth[] = "%.1023s : plus de %d niveaux de #include imbriques";
const char kMsgReadFailed[] = "Erreur fatale : lecture impossible.\n";
const char kMsgLongLine[] = "Erreur fatale : ligne de plus de %d caracteres.\n";
const char kMsgSynonymLoop[] = "Erreur fatale : synonyme \"%s\" appele dans sa propre expansion.\n";

// Bounded writer into a caller's error buffer; with no buffer it drops
// everything.
class Sink {
 public:
  // The capacity is assumed, not measured: a caller's buffer must hold TXT_ERROR_TEXT_SIZE bytes.
  // Nothing is written here, so a call that succeeds leaves the caller's buffer as it was.
  explicit Sink(char* buffer) : buffer_(buffer), capacity_(buffer ? TXT_ERROR_TEXT_SIZE : 0) {}

  void Start() {
    used_ = 0;
    if (capacity_ > 0) buffer_[0] = '\0';
  }
  // Appends at used_. vsnprintf returns the length it wanted, so after a cut used_ is held at
  // capacity_ - 1 and later calls find room for the terminator alone. The va_list is consumed and
  // can't be used for a second pass.
  void VFormat(const char* format, va_list args) {
    if (capacity_ == 0 || format == nullptr) return;
    int n = std::vsnprintf(buffer_ + used_, capacity_ - used_, format, args);
    if (n > 0) used_ = std::min(used_ + static_cast<std::size_t>(n), capacity_ - 1);
  }
  void Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    VFormat(format, args);
    va_end(args);
  }
  void Text(const char* text) { Format("%s", text); }

 private:
  char* buffer_;
  std::size_t capacity_;
  std::size_t used_ = 0;
};

// Written out instead of using isspace, so the result does not depend on the process locale.
bool IsSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsSymbolChar(unsigned char c) { return IsAlpha(c) || IsDigit(c) || c == '_' || c == '$'; }
bool IsValueStart(unsigned char c) { return IsDigit(c) || c == '+' || c == '-' || c == '.'; }
// Looser than a number on purpose of scanning: "12-3" is gathered as one token and the converter
// decides on its syntax. An "e" can continue a value but not start one.
bool IsValueChar(unsigned char c) { return IsValueStart(c) || c == 'e' || c == 'E'; }
// Goes through unsigned char so that bytes from 0x80 up stay positive when they are added to
// TXT_SEPARATOR or hashed.
unsigned char At(const char* p) { return static_cast<unsigned char>(*p); }

// Value tokens have a reader of their own (TXT_XgetValue).
enum class Grammar { kBasic, kWord };

// XOR ignores order, so "ab" and "ba" both give 97 ^ 98 = 3. An equal hash is therefore only a
// hint, and TXT_FindDefine confirms it with strcmp.
std::int32_t HashName(const char* name) {
  std::int32_t hash = 0;
  for (; *name != '\0'; ++name) hash ^= At(name);
  return hash;
}

// Kind 0 also has a meaning for diagnostics: TXT_CurrentData then leaves out the scanned text and
// its marker.
void ResetToken(TxtReader* r) {
  r->kind = 0;
  r->token[0] = '\0';
  r->length = 0;
}

// Writes the terminator at index n, so callers stop collecting at kMaxToken characters.
void SetLength(TxtReader* r, std::size_t n) {
  r->token[n] = '\0';
  r->length = static_cast<std::uint16_t>(n);
}

// Compares addresses without reading through level, so it can be asked about a level that has
// already been freed.
bool LevelIsOpen(const TxtReader* r, const TxtSource* level) {
  for (const TxtSource* s = r->source; s != nullptr; s = s->parent) {
    if (s == level) return true;
  }
  return false;
}

// Counts the current level too: a reader with just its first file open has depth 1.
int Depth(const TxtReader* r) {
  int depth = 0;
  for (const TxtSource* s = r->source; s != nullptr; s = s->parent) ++depth;
  return depth;
}

// Position context (after the message it follows): the text being scanned
// with the token marked, the synonyms being expanded, the include chain.
void TXT_CurrentData(const TxtReader* r, Sink& out) {
  const char* text = r->base != nullptr ? r->base : kEmptyText;
  // With no token, or at the end of the data, there is no position worth marking, so the text and
  // marker lines are skipped.
  if (r->kind != 0 && (r->kind & kEndOfDataBit) == 0) {
    out.Text("\n");
    out.Format(TXT_pMonLstDecBuff, text);
    std::size_t length = std::strlen(text);
    // tokenStart and cursor may belong to another buffer than base. Comparing them as integers
    // avoids ordering unrelated pointers, which the language leaves unspecified; the tests below
    // then drop positions outside the text.
    auto b = reinterpret_cast<std::uintptr_t>(text);
    auto s = reinterpret_cast<std::uintptr_t>(r->tokenStart);
    auto c = reinterpret_cast<std::uintptr_t>(r->cursor);
    if (r->tokenStart != nullptr && r->cursor != nullptr && s >= b && c > b) {
      std::size_t first = s - b;
      // The cursor stands just after the token. In "ab cd\n" the token "cd" starts at 3 and the
      // cursor is at 5, so first is 3, last is 4 and the marker line reads three blanks and "[]".
      std::size_t last = c - 1 - b;
      if (first <= last && last < length && last <= kMaxToken) {
        std::string marker(text, length);
        for (char& ch : marker) {
          // White space is kept as it is, so that tabs in the marker line advance exactly as in
          // the text printed above it.
          if (!IsSpace(static_cast<unsigned char>(ch))) ch = ' ';
        }
        if (first == last) {
          marker[first] = '*';
        } else {
          std::fill(marker.begin() + static_cast<long>(first) + 1,
                    marker.begin() + static_cast<long>(last), '*');
          marker[first] = '[';
          marker[last] = ']';
        }
        out.Format(TXT_pMonLstPosition, marker.c_str());
        // The line feed is absent when the text had none, or when the marked character was the
        // line feed itself and "*" replaced it.
        if (marker.empty() || marker.back() != '\n') out.Text("\n");
      }
    }
  }
  // Goes from the innermost synonym outwards, then shows the source line where the first of them
  // was met, since base points into a synonym text at this moment.
  if (r->expansion != nullptr) {
    out.Format(TXT_pMonLstDecSyno, r->expansion->name, r->expansion->text);
    for (const TxtSynonym* o = r->expansion->outer; o != nullptr; o = o->outer) {
      out.Format(TXT_pMonLstCalSyno, o->name, o->text);
    }
    if (r->source != nullptr) out.Format(TXT_pMonLstSynLine, r->source->line);
  }
  if (r->source == nullptr) {
    out.Text("\n");
    return;
  }
  out.Format(TXT_pMonLstCurFile, static_cast<int>(r->source->lineNumber), r->source->name);
  // A parent's line number does not move while an included level is open, so it still designates
  // the #include line.
  for (const TxtSource* p = r->source->parent; p != nullptr; p = p->parent) {
    out.Format(TXT_pMonLstCalFile, static_cast<int>(p->lineNumber), p->name);
  }
  out.Text("\n");
}

// A whole diagnostic: the message, then the position context.
void Report(const TxtReader* r, Sink& err, const char* format, ...) {
  // The caller sets r->kind before reporting, since it decides whether the scanned text is shown.
  // Start drops any earlier message in the buffer.
  err.Start();
  va_list args;
  va_start(args, format);
  err.VFormat(format, args);
  va_end(args);
  TXT_CurrentData(r, err);
}

// Pushes a level: a file (opened from name completed by defaults, its text
// of failure in openText) or a memory text.
unsigned TXT_OpenFile(TxtReader* r, const char* name, const char* defaults, const char* memoryText,
                      std::int32_t xcod, char* openText) {
  // Must precede the push: the cursor is about to move to the new level, and TXT_CloseFile takes
  // the parent's position from here.
  if (r->source != nullptr) r->source->savedCursor = r->cursor;
  // Zeroed memory gives line number 0, no flags, no stream and an empty line, the state that the
  // first read starts from.
  auto* level = static_cast<TxtSource*>(std::calloc(1, sizeof(TxtSource)));
  if (level == nullptr) return kNoMemory;
  level->parent = r->source;
  level->inMemory = memoryText != nullptr ? 1 : 0;
  // The text is borrowed, not copied: it has to outlive this level.
  level->text = memoryText;
  level->xcod = xcod;
  unsigned code = 0;
  if (memoryText == nullptr) code = FIC_Fopen(name, defaults, "rt", openText, &level->stream);
  // The full name serves the position messages and is also the default against which names in
  // nested #include lines are completed.
  if (code == 0) code = FIC_FullName(name, defaults, level->name, FIC_NAME_SIZE);
  // The level has not been linked yet, so a failure leaves the reader on its previous source.
  if (code != 0) {
    if (level->stream != nullptr) std::fclose(level->stream);
    std::free(level);
    return code;
  }
  level->savedCursor = level->line;
  r->source = level;
  // The line is still empty, so the next search for a token finds its end at once and reads the
  // first line.
  r->base = r->tokenStart = r->cursor = level->line;
  return 0;
}

// Pops the current level. The stream is forgotten before it is closed, so
// that a failed close is never repeated on the same stream.
unsigned TXT_CloseFile(TxtReader* r) {
  TxtSource* level = r->source;
  if (level->stream != nullptr) {
    FILE* stream = level->stream;
    level->stream = nullptr;
    // The level stays on the chain after a failed close. As its stream is now null, the next
    // attempt skips fclose and pops it.
    if (std::fclose(stream) != 0) return TXT_ERR_CLOSE;
  }
  r->source = level->parent;
  std::free(level);
  if (r->source != nullptr) {
    r->base = r->source->line;
    r->tokenStart = r->cursor =
        r->source->savedCursor != nullptr ? r->source->savedCursor : r->source->line;
  } else {
    r->base = r->tokenStart = r->cursor = kEmptyText;
  }
  return 0;
}

// Reads one line of the level into its buffer; *got is false at its end.
bool ReadLevelLine(TxtSource* s, std::size_t* n, bool* got) {
  if (s->inMemory) {
    const char* from = s->text + s->offset;
    std::size_t k = 0;
    while (k < kMaxToken && from[k] != '\0') {
      s->line[k] = from[k];
      if (from[k++] == '\n') break;
    }
    s->line[k] = '\0';
    s->offset += static_cast<std::uint32_t>(k);
    *n = k;
    *got = k > 0;
    return true;
  }
  *got = false;
  *n = 0;
  // A level whose close failed has no stream left. Treating it as ended lets TXT_ReadLine pop it
  // on the next call.
  if (s->stream == nullptr) return true;
  if (std::fgets(s->line, TXT_LINE_SIZE, s->stream) == nullptr) {
    s->line[0] = '\0';
    // fgets returns null both at end of file and on error; ferror tells them apart.
    return std::ferror(s->stream) == 0;
  }
  *got = true;
  *n = std::strlen(s->line);
  return true;
}

// Gives the next raw line without looking at its content, popping finished levels on the way. A
// line found is signalled by TXT_ANY_TOKEN, an empty source chain by TXT_END_OF_DATA; neither is
// an error.
unsigned TXT_ReadLine(TxtReader* r, Sink& err, unsigned* status) {
  for (;;) {
    TxtSource* s = r->source;
    if (s == nullptr) {
      r->base = r->tokenStart = r->cursor = kEmptyText;
      *status = TXT_END_OF_DATA;
      return 0;
    }
    ++s->lineNumber;
    // Clears the directive state of the previous line, which would otherwise stop token searches
    // at the end of this one.
    s->flags = 0;
    s->line[0] = '\0';
    std::size_t n = 0;
    bool got = false;
    bool ok = ReadLevelLine(s, &n, &got);
    // Whatever went wrong, nothing points into a half-read line.
    r->base = s->line;
    r->tokenStart = r->cursor = s->line + n;
    if (!ok) {
      // Kind 0 keeps the unusable line out of the report, which then gives the file and line
      // number without a marker.
      r->kind = 0;
      Report(r, err, kMsgReadFailed);
      return TXT_ERR_READ;
    }
    if (!got) {
      unsigned code = TXT_CloseFile(r);
      if (code != 0) return code;
      // Goes straight to the parent's next line, so text after the file name on an #include line
      // is not scanned.
      continue;
    }
    // The line end counts: 8190 characters with their line feed pass, 8191 are refused.
    if (n > kMaxLine) {
      r->kind = 0;
      Report(r, err, kMsgLongLine, static_cast<int>(kMaxLine));
      return TXT_ERR_LONG_LINE;
    }
    s->savedCursor = r->base = r->tokenStart = r->cursor = s->line;
    *status = TXT_ANY_TOKEN;
    return 0;
  }
}

// Returns to where the finished synonym was called: inside the outer synonym's text, or in the
// source line. The synonym remains in r->synonyms, which owns it; clearing outer just takes it off
// the expansion chain.
void PopExpansion(TxtReader* r) {
  TxtSynonym* done = r->expansion;
  r->expansion = done->outer;
  done->outer = nullptr;
  if (r->expansion != nullptr) {
    r->base = r->expansion->text;
    r->cursor = r->expansion->resume;
  } else if (r->source != nullptr) {
    r->base = r->source->line;
    r->cursor = r->source->savedCursor;
  } else {
    r->base = r->cursor = kEmptyText;
  }
  r->tokenStart = r->cursor;
}

unsigned TXT_XgetLine(TxtReader* r, Sink& err, unsigned* status);

// Moves to the next token start, reading lines (and running directive lines)
// as needed. One loop, so any run of empty lines costs no stack.
unsigned TXT_FindBeginning(TxtReader* r, Sink& err, unsigned* status) {
  for (;;) {
    unsigned char c = At(r->cursor);
    // Leaves tokenStart on the line feed, so a report about a missing token can mark the end of
    // the line.
    if (c == '\n') {
      r->tokenStart = r->cursor++;
    } else if (c == '!') {
      // Skips to the end of the current text, not necessarily of the source line. A "!" inside a
      // synonym's text ends that text, and scanning resumes after the synonym's name in its
      // caller.
      r->cursor += std::strlen(r->cursor);
    } else if (c != '\0' && IsSpace(c)) {
      ++r->cursor;
    } else if (c != '\0') {
      r->tokenStart = r->cursor;
      *status = TXT_ANY_TOKEN;
      return 0;
    } else if (r->expansion != nullptr) {
      PopExpansion(r);
    } else if (r->source == nullptr) {
      *status = TXT_END_OF_DATA;
      return 0;
    } else if (r->source->flags & kDirectiveLine) {
      *status = TXT_END_OF_LINE;
      return 0;
    } else {
      // This calls back into the present function for directive lines, but the directive flag
      // stops the inner search at the line's end.
      unsigned code = TXT_XgetLine(r, err, status);
      if (code != 0 || *status != TXT_ANY_TOKEN) return code;
    }
  }
}

// The caller has checked that the cursor is on a symbol character, so the token has at least one
// character.
void TXT_ParseSymbol(TxtReader* r) {
  std::size_t n = 0;
  while (n < kMaxToken && IsSymbolChar(At(r->cursor))) r->token[n++] = *r->cursor++;
  SetLength(r, n);
  r->kind = TXT_SYMBOL;
}

// Expects the cursor on the opening quote. The token receives the content without quotes and with
// escapes decoded: a\"b between quotes gives the three characters a"b. An empty string is valid
// and has length 0.
unsigned TXT_ParseString(TxtReader* r, Sink& err) {
  r->kind = TXT_STRING;
  ++r->cursor;
  std::size_t n = 0;
  for (;;) {
    char c = *r->cursor;
    if (c == '"') {
      ++r->cursor;
      break;
    }
    // A string can't continue on the next line. The backslash just before the terminator is tested
    // here because the escape step below moves two characters and would pass the end of the text.
    bool cut = c == '\0' || c == '\n' || (c == '\\' && r->cursor[1] == '\0');
    if (cut || n >= kMaxToken) {
      // Takes the pending backslash into the range that the report marks.
      if (c == '\\') ++r->cursor;
      SetLength(r, n);
      Report(r, err, kMsgUnterminated);
      return TXT_ERR_STRING;
    }
    if (c == '\\') {
      char e = r->cursor[1];
      // Moves before the escape is judged, so that a refused sequence lies within the marked
      // range.
      r->cursor += 2;
      if (e == 'n') {
        c = '\n';
      } else if (e == 'r') {
        c = '\r';
      } else if (e == '\\' || e == '"') {
        c = e;
      } else {
        SetLength(r, n);
        Report(r, err, kMsgEscape);
        return TXT_ERR_ESCAPE;
      }
    } else {
      ++r->cursor;
    }
    r->token[n++] = c;
  }
  SetLength(r, n);
  return 0;
}

// The caller has ruled out white space, "!" and a quote at the cursor, so at least one character
// is taken. "a,b c" gives the word "a,b", and a lone "7" is a word, while a lone "," is classed as
// a separator.
void TXT_ParseWord(TxtReader* r) {
  std::size_t n = 0;
  for (unsigned char c = At(r->cursor);
       n < kMaxToken && c != '\0' && !IsSpace(c) && c != '"' && c != '!'; c = At(r->cursor)) {
    r->token[n++] = *r->cursor++;
  }
  SetLength(r, n);
  if (n >= 2 || (n == 1 && IsSymbolChar(At(r->token)))) {
    r->kind = TXT_WORD;
  } else {
    r->kind = static_cast<std::uint16_t>(TXT_SEPARATOR + At(r->token));
  }
}

// Looks up the current token's text, whatever its kind.
TxtSynonym* TXT_FindDefine(const TxtReader* r) {
  std::int32_t hash = HashName(r->token);
  for (TxtSynonym* s = r->synonyms; s != nullptr; s = s->next) {
    if (s->hash == hash && std::strcmp(s->name, r->token) == 0) return s;
  }
  return nullptr;
}

// Replaces a token naming a synonym by the synonym's text: *again tells the
// caller to read the token again from there.
unsigned TXT_CheckSynonymes(TxtReader* r, Sink& err, bool* again) {
  *again = false;
  // Names on a directive line stay as written. Without this, #define or #undef of a known name
  // would act on the name's replacement text.
  if (r->source == nullptr || (r->source->flags & kDirectiveLine)) return 0;
  TxtSynonym* synonym = TXT_FindDefine(r);
  if (synonym == nullptr) return 0;
  // A synonym has a single outer link and a single resume position, so it can't be on the chain
  // twice. With A defined as B and B as A, reading A opens A, then B, and the second A is refused
  // here.
  for (const TxtSynonym* e = r->expansion; e != nullptr; e = e->outer) {
    if (e == synonym) {
      Report(r, err, kMsgSynonymLoop, synonym->name);
      return TXT_ERR_SYNONYM_LOOP;
    }
  }
  // Before switching texts, the position after the name is stored in the text being left: the
  // outer synonym if there is one, else the source line. PopExpansion reads it back from the same
  // place.
  synonym->outer = r->expansion;
  if (r->expansion != nullptr) {
    r->expansion->resume = r->cursor;
  } else {
    r->source->savedCursor = r->cursor;
  }
  r->expansion = synonym;
  r->base = r->tokenStart = r->cursor = synonym->text;
  *again = true;
  return 0;
}

// One token of the basic or word grammar, with synonym expansion. A word is
// a string, or a run up to white space, '"' or '!'.
unsigned TXT_XgetToken(TxtReader* r, Sink& err, Grammar grammar, unsigned* kind) {
  // Each turn reads one token; a synonym's name restarts the loop at its text. If that text is
  // blank, the search pops it and the name simply disappears from the token stream.
  for (;;) {
    ResetToken(r);
    unsigned status = 0;
    unsigned code = TXT_FindBeginning(r, err, &status);
    if (code != 0) return code;
    if (status != TXT_ANY_TOKEN) {
      r->kind = static_cast<std::uint16_t>(status);
      *kind = status;
      return 0;
    }
    unsigned char c = At(r->cursor);
    if (c == '"') {
      code = TXT_ParseString(r, err);
      if (code != 0) return code;
    } else if (grammar == Grammar::kWord) {
      TXT_ParseWord(r);
    } else if (IsSymbolChar(c)) {
      TXT_ParseSymbol(r);
    } else {
      r->token[0] = static_cast<char>(c);
      SetLength(r, 1);
      // Class and character share one number: "," is TXT_SEPARATOR + 44. TXT_GetDelim takes the
      // character back from the low byte.
      r->kind = static_cast<std::uint16_t>(TXT_SEPARATOR + c);
      ++r->cursor;
    }
    bool again = false;
    // Applies to strings, words and separators as well as symbols, so a quoted text equal to a
    // synonym's name is replaced too.
    code = TXT_CheckSynonymes(r, err, &again);
    if (code != 0) return code;
    if (!again) {
      *kind = r->kind;
      return 0;
    }
  }
}

// One token of the value grammar; *kind is TXT_VALUE, an end state or
// TXT_ANY_TOKEN.
unsigned TXT_XgetValue(TxtReader* r, Sink& err, unsigned* kind) {
  for (;;) {
    ResetToken(r);
    unsigned status = 0;
    unsigned code = TXT_FindBeginning(r, err, &status);
    if (code != 0) return code;
    // r->kind stays 0 here; the callers store the returned state in it when they treat it as a
    // failure.
    if (status != TXT_ANY_TOKEN) {
      *kind = status;
      return 0;
    }
    unsigned char c = At(r->cursor);
    if (IsValueStart(c)) {
      std::size_t n = 0;
      while (n < kMaxToken && IsValueChar(At(r->cursor))) r->token[n++] = *r->cursor++;
      SetLength(r, n);
      r->kind = TXT_VALUE;
      *kind = TXT_VALUE;
      return 0;
    }
    // The character is consumed but not copied, so the token stays empty and the next read starts
    // after it.
    if (!IsSymbolChar(c)) {
      ++r->cursor;
      *kind = TXT_ANY_TOKEN;
      return 0;
    }
    // A symbol is accepted only as a way to a number: with N defined as 12, reading N restarts on
    // the synonym's text and yields 12.
    TXT_ParseSymbol(r);
    bool again = false;
    code = TXT_CheckSynonymes(r, err, &again);
    if (code != 0) return code;
    if (!again) {
      *kind = TXT_ANY_TOKEN;
      return 0;
    }
  }
}

unsigned TXT_SpecialInclude(TxtReader* r, Sink& err) {
  unsigned status = 0;
  unsigned code = TXT_FindBeginning(r, err, &status);
  if (code != 0) return code;
  if (status != TXT_ANY_TOKEN) {
    // A non-zero kind makes the report show the directive line with its position.
    r->kind = TXT_ANY_TOKEN;
    Report(r, err, kMsgIncludeNoName);
    return TXT_ERR_INCLUDE_NONAME;
  }
  if (*r->cursor != '"') {
    r->kind = TXT_ANY_TOKEN;
    Report(r, err, kMsgIncludeBadName);
    return TXT_ERR_INCLUDE_BADNAME;
  }
  code = TXT_ParseString(r, err);
  if (code != 0) return code;
  // Kept aside because opening the file replaces r->source. The included name is completed from
  // this level's full name, and its xcod value is passed down.
  TxtSource* including = r->source;
  char openText[FIC_ERROR_TEXT_SIZE] = "";
  // Also stops a file that includes itself, directly or through others, before levels pile up
  // without limit.
  if (Depth(r) >= TXT_MAX_INCLUDE_DEPTH) {
    char full[FIC_NAME_SIZE];
    const char* shown =
        FIC_FullName(r->token, including->name, full, FIC_NAME_SIZE) == 0 ? full : r->token;
    std::snprintf(openText, sizeof openText, kMsgIncludeDepth, shown, TXT_MAX_INCLUDE_DEPTH);
    code = TXT_ERR_INCLUDE_DEPTH;
  } else {
    code = TXT_OpenFile(r, r->token, including->name, nullptr, including->xcod, openText);
  }
  // A failed open has not changed r->source, so the report still points at the #include line.
  if (code != 0) Report(r, err, kMsgIncludeFailed, openText);
  return code;
}

unsigned TXT_SpecialDefine(TxtReader* r, Sink& err) {
  unsigned kind = 0;
  unsigned code = TXT_XgetToken(r, err, Grammar::kBasic, &kind);
  // A directive without a usable name is ignored: code is 0 at that point unless the read itself
  // failed.
  if (code != 0 || (kind & kNoTokenBits) || r->token[0] == '\0') return code;
  std::size_t nameLength = std::strlen(r->token);
  // The replacement text is the whole rest of the line, leading blank and line feed included. For
  // "#define N 12\n" the name takes 1 character and the text " 12\n" takes 4, so the block has 1 +
  // 4 + 2 = 7 bytes.
  std::size_t textLength = std::strlen(r->cursor);
  auto* block = static_cast<char*>(std::malloc(nameLength + textLength + 2));
  if (block == nullptr) return kNoMemory;
  std::memcpy(block, r->token, nameLength + 1);
  std::memcpy(block + nameLength + 1, r->cursor, textLength + 1);
  // A redefinition keeps the list entry and swaps its block. As the new block is already filled, a
  // lack of memory leaves the old definition intact.
  TxtSynonym* synonym = TXT_FindDefine(r);
  if (synonym != nullptr) {
    std::free(synonym->name);
  } else {
    synonym = static_cast<TxtSynonym*>(std::calloc(1, sizeof(TxtSynonym)));
    if (synonym == nullptr) {
      std::free(block);
      return kNoMemory;
    }
    synonym->next = r->synonyms;
    r->synonyms = synonym;
  }
  // Name and text share one allocation that starts at the name. Freeing name therefore releases
  // both, and text must not be freed separately.
  synonym->name = block;
  synonym->text = block + nameLength + 1;
  synonym->resume = synonym->text;
  synonym->hash = HashName(block);
  return 0;
}

unsigned TXT_SpecialUndef(TxtReader* r, Sink& err) {
  unsigned kind = 0;
  unsigned code = TXT_XgetToken(r, err, Grammar::kBasic, &kind);
  if (code != 0 || (kind & kNoTokenBits) || r->token[0] == '\0') return code;
  TxtSynonym* synonym = TXT_FindDefine(r);
  // Removing an unknown name is not an error.
  if (synonym == nullptr) return 0;
  // Walks the links rather than the nodes, so that removing the head of the list needs no special
  // case.
  for (TxtSynonym** link = &r->synonyms; *link != nullptr; link = &(*link)->next) {
    if (*link == synonym) {
      *link = synonym->next;
      break;
    }
  }
  std::free(synonym->name);
  std::free(synonym);
  return 0;
}

// A line whose first non-blank character is "#", cursor on the "#".
unsigned TXT_SpecialLine(TxtReader* r, Sink& err) {
  // Remembered because an #include or the hook can change r->source before this function ends.
  TxtSource* level = r->source;
  ++r->cursor;
  // From here to the end of the line, token searches stop at the line's end and synonyms are not
  // expanded.
  level->flags |= kDirectiveLine;
  unsigned status = 0;
  unsigned code = TXT_FindBeginning(r, err, &status);
  if (code != 0) return code;
  // A "#" alone on its line has no effect.
  if (status == TXT_ANY_TOKEN) {
    if (!IsSymbolChar(At(r->cursor))) {
      if (r->hook != nullptr) code = r->hook(r, r->hookArgument);
    } else {
      const char* word = r->cursor;
      TXT_ParseSymbol(r);
      if (std::strcmp(r->token, "include") == 0) {
        code = TXT_SpecialInclude(r, err);
      } else if (std::strcmp(r->token, "define") == 0) {
        code = TXT_SpecialDefine(r, err);
      } else if (std::strcmp(r->token, "undef") == 0) {
        code = TXT_SpecialUndef(r, err);
      } else {
        // Puts the cursor back on the word so that the hook can read the directive from its name.
        // With no hook, an unknown directive is skipped silently.
        r->tokenStart = r->cursor = word;
        if (r->hook != nullptr) code = r->hook(r, r->hookArgument);
      }
    }
    if (code != 0) return code;
  }
  // The hook may have read past the level's end; drop what is left of the
  // line only when it is still there.
  if (LevelIsOpen(r, level)) {
    level->flags &= ~kDirectiveLine;
    // After an #include another level is current. Its position must stay untouched, or the first
    // line of the included file would be lost.
    if (r->source == level) {
      r->base = level->line;
      r->tokenStart = r->cursor = level->line + std::strlen(level->line);
    }
  }
  return 0;
}

// Runs directive lines until an ordinary line or the end of the data turns up. After an #include
// the next turn reads the included file's first line, so callers see one continuous stream of
// lines.
unsigned TXT_XgetLine(TxtReader* r, Sink& err, unsigned* status) {
  for (;;) {
    unsigned code = TXT_ReadLine(r, err, status);
    if (code != 0 || *status != TXT_ANY_TOKEN) return code;
    // White space may precede the "#". Further along the line it is an ordinary separator.
    const char* p = r->cursor;
    while (*p != '\0' && IsSpace(At(p))) ++p;
    if (*p != '#') return 0;
    r->tokenStart = r->cursor = p;
    code = TXT_SpecialLine(r, err);
    if (code != 0) return code;
  }
}

// A new reader whose first level is the file, or the memory text when given.
unsigned OpenReader(const char* name, const char* defaults, TxtDirectiveHook hook,
                    void* hookArgument, std::int32_t xcod, const char* memoryText, char* errorText,
                    TxtReader** reader) {
  auto* r = static_cast<TxtReader*>(std::calloc(1, sizeof(TxtReader)));
  *reader = nullptr;
  if (r == nullptr) return kNoMemory;
  r->hook = hook;
  r->hookArgument = hookArgument;
  // The cursor is read without a null test when tokens are searched, so the pointers start on a
  // valid empty text.
  r->base = r->tokenStart = r->cursor = kEmptyText;
  unsigned code = TXT_OpenFile(r, name, defaults, memoryText, xcod, errorText);
  if (code != 0) {
    std::free(r);
    return code;
  }
  *reader = r;
  return 0;
}

// The mask removes the character that a separator's kind carries, so all separators get the same
// name.
const char* TypeName(unsigned kind) {
  switch (kind & TXT_ANY_TOKEN) {
    case TXT_SEPARATOR:
      return "separateur";
    case TXT_SYMBOL:
      return "symbole";
    case TXT_STRING:
      return "chaine de caracteres";
    default:
      return "inconnu";
  }
}

// The caller's text and the lines on the token found.
void StartDiagnostic(const TxtReader* r, Sink& err, const char* function, const char* format,
                     va_list args) {
  // Starts with the caller's own sentence, then says what was found. The caller adds what was
  // expected and ends with TXT_CurrentData, which keeps the parts in a fixed order.
  err.Start();
  err.VFormat(format, args);
  if (r->kind & kNoTokenBits) err.Format(TXT_pMonMsgEndData, function);
  if (r->kind & TXT_ANY_TOKEN)
    err.Format(TXT_pMonMsgBadToken, function, r->token, TypeName(r->kind));
}

enum class Number { kShort, kLong, kFloat };

// The formats take the function name and then the token text. Those for a missing value use the
// name alone, and printf-style functions ignore the surplus argument.
const char* NumberMessage(unsigned code) {
  switch (code) {
    case CVT_ERR_INT_SYNTAX:
      return TXT_pMonMsgIntBadformat;
    case CVT_ERR_INT_RANGE:
      return TXT_pMonMsgIntOverflow;
    case TXT_ERR_INT_END:
      return TXT_pMonMsgIntNovalue;
    case CVT_ERR_REAL_SYNTAX:
      return TXT_pMonMsgFloatBadformat;
    case CVT_ERR_REAL_RANGE:
      return TXT_pMonMsgFloatOverflow;
    case TXT_ERR_FLOAT_END:
      return TXT_pMonMsgFloatNovalue;
    default:
      return "-";
  }
}

// The type behind value must agree with what: short, std::int32_t or float. It is written only
// when the conversion succeeds, so a failed read leaves the caller's variable unchanged.
unsigned Convert(const char* text, Number what, void* value) {
  switch (what) {
    case Number::kShort: {
      short v = 0;
      unsigned code = CVT_StringToShort(text, &v);
      if (code == 0) *static_cast<short*>(value) = v;
      return code;
    }
    case Number::kLong: {
      long v = 0;
      unsigned code = CVT_StringToLong(text, &v);
      if (code == 0) *static_cast<std::int32_t*>(value) = static_cast<std::int32_t>(v);
      return code;
    }
    case Number::kFloat:
    default: {
      float v = 0;
      unsigned code = CVT_StringToFloat(text, &v);
      if (code == 0) *static_cast<float*>(value) = v;
      return code;
    }
  }
}

unsigned ReadNumber(TxtReader* r, Number what, const char* function, void* value, char* errorText,
                    const char* format, va_list args) {
  Sink err(errorText);
  unsigned kind = 0;
  unsigned code = TXT_XgetValue(r, err, &kind);
  // Errors met while scanning, such as a bad directive, have already written their own report,
  // which the message below would overwrite.
  if (code != 0) return code;
  bool real = what == Number::kFloat;
  if (kind != TXT_VALUE) {
    // TXT_XgetValue leaves this to its caller. TXT_CurrentData needs the kind to decide whether
    // there is a position to show.
    r->kind = static_cast<std::uint16_t>(kind);
    if (kind & kNoTokenBits) {
      code = real ? TXT_ERR_FLOAT_END : TXT_ERR_INT_END;
    } else {
      code = real ? CVT_ERR_REAL_SYNTAX : CVT_ERR_INT_SYNTAX;
    }
  } else {
    code = Convert(r->token, what, value);
  }
  if (code == 0) return 0;
  err.Start();
  err.VFormat(format, args);
  err.Format(NumberMessage(code), function, r->token);
  TXT_CurrentData(r, err);
  return code;
}

}  // namespace

unsigned TXT_Open(const char* name, const char* defaults, TxtDirectiveHook hook, void* hookArgument,
                  char* errorText, TxtReader** reader) {
  if (name == nullptr || defaults == nullptr || reader == nullptr) return kNullPointer;
  return OpenReader(name, defaults, hook, hookArgument, 0, nullptr, errorText, reader);
}

unsigned TXT_OpenXcod(const char* name, const char* defaults, TxtDirectiveHook hook,
                      void* hookArgument, char* errorText, TxtReader** reader) {
  if (name == nullptr || defaults == nullptr || reader == nullptr || errorText == nullptr) {
    return kNullPointer;
  }
  return OpenReader(name, defaults, hook, hookArgument, 1, nullptr, errorText, reader);
}

unsigned TXT_OpenMem(const char* name, const char* defaults, TxtDirectiveHook hook,
                     void* hookArgument, unsigned xcod, const char* text, TxtReader** reader) {
  // Done before the argument checks, so the caller's pointer is null even when the call is
  // refused.
  if (reader != nullptr) *reader = nullptr;
  if (name == nullptr || defaults == nullptr || text == nullptr || reader == nullptr) {
    return kNullPointer;
  }
  // The caller's text is read in place and must remain valid and unchanged while its level is
  // open. No error buffer is needed, since no file is opened for this level.
  return OpenReader(name, defaults, hook, hookArgument, static_cast<std::int32_t>(xcod), text,
                    nullptr, reader);
}

// When closing a file fails, the reader is not freed and remains usable for another call, which
// carries on from the same level.
unsigned TXT_Close(TxtReader* reader) {
  if (reader == nullptr) return kNullPointer;
  while (reader->source != nullptr) {
    unsigned code = TXT_CloseFile(reader);
    if (code != 0) return code;
  }
  while (reader->synonyms != nullptr) {
    TxtSynonym* next = reader->synonyms->next;
    std::free(reader->synonyms->name);
    std::free(reader->synonyms);
    reader->synonyms = next;
  }
  std::free(reader);
  return 0;
}

unsigned TXT_ReadToken(TxtReader* reader, unsigned* kind, char* errorText) {
  if (reader == nullptr || kind == nullptr) return kNullPointer;
  Sink err(errorText);
  return TXT_XgetToken(reader, err, Grammar::kBasic, kind);
}

unsigned TXT_ReadWord(TxtReader* reader, unsigned* kind, char* errorText) {
  if (reader == nullptr || kind == nullptr) return kNullPointer;
  Sink err(errorText);
  return TXT_XgetToken(reader, err, Grammar::kWord, kind);
}

unsigned TXT_ReadValue(TxtReader* reader, unsigned* kind, char* errorText) {
  if (reader == nullptr || kind == nullptr) return kNullPointer;
  Sink err(errorText);
  unsigned found = 0;
  unsigned code = TXT_XgetValue(reader, err, &found);
  // *kind is written only after a successful scan, and then also for the two refusals below, so
  // the caller can see what stood in place of a value.
  if (code != 0) return code;
  *kind = found;
  if (found == TXT_VALUE) return 0;
  reader->kind = static_cast<std::uint16_t>(found);
  return (found & kNoTokenBits) ? TXT_ERR_VALUE_END : TXT_ERR_NOT_VALUE;
}

unsigned TXT_GetToken(TxtReader* reader, unsigned short mask, unsigned* kind, char* errorText,
                      const char* format, ...) {
  if (reader == nullptr || kind == nullptr || errorText == nullptr || format == nullptr) {
    return kNullPointer;
  }
  Sink err(errorText);
  unsigned found = 0;
  unsigned code = TXT_XgetToken(reader, err, Grammar::kBasic, &found);
  if (code != 0) return code;
  // The mask may contain end states, which makes reaching the end a success. A found separator has
  // its character in the low byte, so the mask should hold class bits only. On a mismatch the
  // token is consumed all the same.
  if (found & mask) {
    *kind = found;
    return 0;
  }
  va_list args;
  va_start(args, format);
  StartDiagnostic(reader, err, "TXT_GetToken", format, args);
  va_end(args);
  if (mask & TXT_ANY_TOKEN) {
    err.Format(TXT_pMonMsgTypeExpected, "TXT_GetToken");
    static const struct {
      unsigned short kind;
      const char* name;
    } kClasses[] = {{TXT_SEPARATOR, "un separateur"},
                    {TXT_SYMBOL, "un symbole"},
                    {TXT_STRING, "une chaine de caracteres"}};
    bool first = true;
    // Lists the accepted classes joined by " ou ": a mask with separators and strings gives "un
    // separateur ou une chaine de caracteres".
    for (const auto& cls : kClasses) {
      if ((mask & cls.kind) == 0) continue;
      if (first) {
        err.Text(cls.name);
      } else {
        err.Format(" ou %s", cls.name);
      }
      first = false;
    }
    err.Text(".\n");
  }
  TXT_CurrentData(reader, err);
  return TXT_ERR_TOKEN;
}

unsigned TXT_GetDelim(TxtReader* reader, const char* separators, unsigned* kind, char* errorText,
                      const char* format, ...) {
  if (reader == nullptr || separators == nullptr || kind == nullptr || errorText == nullptr ||
      format == nullptr) {
    return kNullPointer;
  }
  Sink err(errorText);
  unsigned found = 0;
  unsigned code = TXT_XgetToken(reader, err, Grammar::kBasic, &found);
  if (code != 0) return code;
  char c = static_cast<char>(found & 0xFF);
  // The zero test is needed because strchr also finds the terminator of its list. The token is
  // consumed whether or not it matches.
  if ((found & 0xFF00) == TXT_SEPARATOR && c != '\0' && std::strchr(separators, c) != nullptr) {
    *kind = found;
    return 0;
  }
  va_list args;
  va_start(args, format);
  StartDiagnostic(reader, err, "TXT_GetDelim", format, args);
  va_end(args);
  std::size_t count = std::strlen(separators);
  if (count == 1) {
    err.Format(TXT_pMonMsgSepaExpected, "TXT_GetDelim", separators[0]);
  } else if (count >= 2) {
    err.Format(TXT_pMonMsgSepaListe, "TXT_GetDelim", separators[0]);
    for (std::size_t i = 1; i + 1 < count; ++i) err.Format(", \"%c\"", separators[i]);
    err.Format(" ou \"%c\".\n", separators[count - 1]);
  }
  TXT_CurrentData(reader, err);
  return TXT_ERR_TOKEN;
}

unsigned TXT_GetShort(TxtReader* reader, short* value, char* errorText, const char* format, ...) {
  if (reader == nullptr || value == nullptr || errorText == nullptr || format == nullptr) {
    return kNullPointer;
  }
  va_list args;
  va_start(args, format);
  unsigned code =
      ReadNumber(reader, Number::kShort, "TXT_GetShort", value, errorText, format, args);
  va_end(args);
  return code;
}

unsigned TXT_GetLong(TxtReader* reader, std::int32_t* value, char* errorText, const char* format,
                     ...) {
  if (reader == nullptr || value == nullptr || errorText == nullptr || format == nullptr) {
    return kNullPointer;
  }
  va_list args;
  va_start(args, format);
  unsigned code = ReadNumber(reader, Number::kLong, "TXT_GetLong", value, errorText, format, args);
  va_end(args);
  return code;
}

unsigned TXT_GetFloat(TxtReader* reader, float* value, char* errorText, const char* format, ...) {
  if (reader == nullptr || value == nullptr || errorText == nullptr || format == nullptr) {
    return kNullPointer;
  }
  va_list args;
  va_start(args, format);
  unsigned code =
      ReadNumber(reader, Number::kFloat, "TXT_GetFloat", value, errorText, format, args);
  va_end(args);
  return code;
}

unsigned TXT_GetRawLine(TxtReader* reader, char* errorText, const char* format, ...) {
  if (reader == nullptr || errorText == nullptr || format == nullptr) return kNullPointer;
  Sink err(errorText);
  // The rest of the current line goes, synonym texts being expanded included.
  while (reader->expansion != nullptr) {
    // The cursors need no restoring as in PopExpansion, since the read below replaces them.
    TxtSynonym* done = reader->expansion;
    reader->expansion = done->outer;
    done->outer = nullptr;
  }
  unsigned status = 0;
  // Uses TXT_ReadLine directly, so a line starting with "#" is returned as text and not run, and
  // "!" has no special meaning.
  unsigned code = TXT_ReadLine(reader, err, &status);
  if (code != 0) return code;
  if (status != TXT_ANY_TOKEN) {
    ResetToken(reader);
    // Makes the diagnostic announce the end of the data.
    reader->kind = TXT_END_OF_DATA;
    va_list args;
    va_start(args, format);
    StartDiagnostic(reader, err, "TXT_GetRawLine", format, args);
    va_end(args);
    TXT_CurrentData(reader, err);
    return TXT_ERR_TOKEN;
  }
  std::size_t n = std::strlen(reader->base);
  // Copies the line with its line feed. TXT_ReadLine has limited n to kMaxLine, and SetLength adds
  // the terminator.
  std::memcpy(reader->token, reader->base, n);
  SetLength(reader, n);
  reader->kind = 0;
  reader->tokenStart = reader->base;
  // The line counts as consumed: the next token search starts at its end and moves on to the
  // following line.
  reader->cursor = reader->base + n;
  return 0;
}

// Lets a caller report an error of its own at the current position. It reads nothing, so scanning
// can continue afterwards.
unsigned TXT_ErrorMess(TxtReader* reader, char* dst, const char* format, ...) {
  if (reader == nullptr || dst == nullptr || format == nullptr) return kNullPointer;
  Sink out(dst);
  out.Start();
  va_list args;
  va_start(args, format);
  out.VFormat(format, args);
  va_end(args);
  TXT_CurrentData(reader, out);
  return 0;
}
