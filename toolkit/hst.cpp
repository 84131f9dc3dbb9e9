// HST: history writer into a file or a growing memory text.
#include "toolkit/hst.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/fic.h"
#include "toolkit/txt.h"

namespace {

constexpr unsigned kNoMemory = 17;
constexpr unsigned kNullPointer = 18;
// Upper bound for the 32-bit used, capacity and column counters; sums are checked against it
// before they are stored.
constexpr std::int32_t kMaxInt = 0x7FFFFFFF;

const char kHeader[] = "\n%s - Erreur decodage %s\n";
const char kFunction[] = "HST_ChangeStatus";
const char kCommand[] = "Commande speciale History";
const char kBadKeyword[] = "\tMot cle errone, inconnu ou mal place.\n";

// calloc leaves indent, used, status, stream and buffer at zero, so only the non-zero defaults are
// set here. Column -1 marks a line not yet begun, whose indentation is still to be written.
Hst* NewWriter() {
  auto* h = static_cast<Hst*>(std::calloc(1, sizeof(Hst)));
  if (h == nullptr) return nullptr;
  h->column = -1;
  h->indentStep = 4;
  h->lineWidth = 100;
  h->growth = 1;
  return h;
}

// Writes k characters; in memory the text grows by k + growth bytes when
// full, and nothing is written when it cannot.
bool Write(Hst* h, std::string_view text) {
  if (text.empty()) return true;
  if (!h->inMemory) {
    std::fwrite(text.data(), 1, text.size(), h->stream);
    return true;
  }
  // Compared by subtraction, so that neither the cast nor used + k below can overflow.
  if (text.size() > static_cast<std::size_t>(kMaxInt - h->used)) return false;
  std::int32_t k = static_cast<std::int32_t>(text.size());
  // The test is >= because the terminator needs a byte too: used stays below capacity. With
  // capacity 0 and growth 1, "abc" asks for 0 + 3 + 1 = 4 bytes and leaves used at 3; one more
  // character gives 4 >= 4 and grows the block to 5.
  if (h->used + k >= h->capacity) {
    if (h->used + k > kMaxInt - h->growth) return false;
    std::int32_t wanted = h->used + k + h->growth;
    // The block may move, so the result goes back through the caller's own pointer. When realloc
    // fails, the old block and its text remain valid and the counters are unchanged.
    auto* grown = static_cast<char*>(std::realloc(*h->buffer, static_cast<std::size_t>(wanted)));
    if (grown == nullptr) return false;
    if (h->capacity == 0) grown[0] = '\0';
    *h->buffer = grown;
    h->capacity = wanted;
  }
  std::memcpy(*h->buffer + h->used, text.data(), text.size());
  h->used += k;
  (*h->buffer)[h->used] = '\0';
  return true;
}

// The indentation is not written here but by the next HST_PrintBuffer, so a change of indent made
// in between still applies to the new line.
unsigned HST_PrintNewLine(Hst* h) {
  if (!Write(h, "\n")) return kNoMemory;
  h->column = -1;
  return 0;
}

// Appends with wrapping: a line that is not empty is ended first when the
// text would reach the line width; a new line starts with the indentation.
unsigned HST_PrintBuffer(Hst* h, std::string_view text) {
  std::int64_t length = static_cast<std::int64_t>(text.size());
  // With width 100 and column 90, nine characters stay on the line (99) while ten start a new one.
  // A text too long for any line is written whole, since it is never split. The sum is 64-bit
  // because column may already stand at kMaxInt.
  if (h->column > 0 && h->column + length >= h->lineWidth) {
    if (HST_PrintNewLine(h) != 0) return kNoMemory;
  }
  if (h->column < 0) {
    std::int32_t blanks = h->indent > 0 ? h->indent : 0;
    if (!Write(h, std::string(static_cast<std::size_t>(blanks), ' '))) return kNoMemory;
    h->column = blanks;
  }
  if (!Write(h, text)) return kNoMemory;
  std::int64_t column = h->column + length;
  h->column = column > kMaxInt ? kMaxInt : static_cast<std::int32_t>(column);
  return 0;
}

// The formatted text, built whole whatever its length.
bool FormatText(std::string* out, const char* format, va_list args) {
  // The first vsnprintf consumes args, so a second pass needs its own copy.
  va_list again;
  va_copy(again, args);
  char small[1024];
  int n = std::vsnprintf(small, sizeof small, format, args);
  bool ok = n >= 0;
  if (ok && static_cast<std::size_t>(n) < sizeof small) {
    out->assign(small, static_cast<std::size_t>(n));
  } else if (ok) {
    // A result of 1023 characters still fits small; from 1024 on the text is formatted again. The
    // extra byte takes the terminator and is then trimmed off.
    out->resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(out->data(), out->size(), format, again);
    out->resize(static_cast<std::size_t>(n));
  }
  va_end(again);
  return ok;
}

unsigned AppendFormatted(Hst* h, const char* format, va_list args) {
  std::string text;
  try {
    // A text that cannot be formatted is left out and reported as success; only lack of memory
    // gives a code.
    if (!FormatText(&text, format, args)) return 0;
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  return HST_PrintBuffer(h, text);
}

// Puts a backslash before each quote and backslash: a"b becomes "a\"b".
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// Explicit ASCII ranges keep the result independent of the locale; accented letters therefore
// count as not plain.
bool IsPlainChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' ||
         c == '_';
}

// Quotes only where needed: A_1 and a lone ; stay bare, while a b and a lone quote are quoted. An
// empty token counts as plain and yields nothing.
std::string HST_FormatToken(std::string_view token) {
  bool plain = true;
  for (char c : token) plain = plain && IsPlainChar(static_cast<unsigned char>(c));
  if (plain || (token.size() == 1 && token[0] != '"')) return std::string(token);
  return Quoted(token);
}

// Index of the keyword that word (upper case) selects: the keyword itself or
// its first two or more characters; -1 for none.
int SelectKeyword(std::string_view word, const char* const* keywords, int count) {
  if (word.size() < 2) return -1;
  for (int i = 0; i < count; ++i) {
    std::string_view keyword(keywords[i]);
    if (word.size() <= keyword.size() && keyword.substr(0, word.size()) == word) return i;
  }
  return -1;
}

std::string UpperCase(const char* text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

unsigned BadKeyword(TxtReader* reader, char* errorText) {
  TXT_ErrorMess(reader, errorText, "\n%s - Erreur decodage %s\n%s", kFunction, kCommand,
                kBadKeyword);
  return HST_ERR_KEYWORD;
}

}  // namespace

unsigned HST_Open(const char* name, char* errorText, Hst** history) {
  if (history == nullptr) return kNullPointer;
  *history = nullptr;
  if (name == nullptr || errorText == nullptr) return kNullPointer;
  Hst* h = NewWriter();
  if (h == nullptr) return kNoMemory;
  // On failure the stream was never opened, so the record is all there is to release.
  unsigned code = FIC_Fopen(name, "", "wt", errorText, &h->stream);
  if (code != 0) {
    std::free(h);
    return code;
  }
  h->ownsStream = 1;
  *history = h;
  return 0;
}

// ownsStream stays 0, so HST_Close ends the last line but leaves the stream open for the caller.
unsigned HST_Init(FILE* stream, Hst** history) {
  if (stream == nullptr || history == nullptr) return kNullPointer;
  *history = NewWriter();
  if (*history == nullptr) return kNoMemory;
  (*history)->stream = stream;
  return 0;
}

// The writer keeps the address of the caller's pointer, not the block: that pointer must outlive
// the writer, and a block passed in must come from malloc, since Write reallocates it. The text
// remains the caller's after HST_Close.
unsigned HST_InitMem(char** buffer, int capacity, int growth, Hst** history) {
  if (buffer == nullptr || history == nullptr) return kNullPointer;
  *history = NewWriter();
  if (*history == nullptr) return kNoMemory;
  Hst* h = *history;
  h->inMemory = 1;
  h->buffer = buffer;
  // At least 1, because this surplus is what makes room for the terminator in Write.
  h->growth = growth > 0 ? growth : 1;
  // A caller's block of capacity 0 is kept: the first write reallocates it.
  h->capacity = *buffer != nullptr && capacity > 0 ? capacity : 0;
  if (h->capacity > 0) (*buffer)[0] = '\0';
  return 0;
}

// Empties the text but keeps the block and its capacity for reuse. A file writer, or a memory
// writer without a block yet, is left unchanged.
unsigned HST_ResetMem(Hst* history) {
  if (history == nullptr) return kNullPointer;
  if (!history->inMemory || *history->buffer == nullptr || history->capacity == 0) return 0;
  (*history->buffer)[0] = '\0';
  history->used = 0;
  history->indent = 0;
  history->status = 0;
  history->column = -1;
  return 0;
}

unsigned HST_Close(Hst** history) {
  if (history == nullptr || *history == nullptr) return kNullPointer;
  Hst* h = *history;
  if (h->inMemory || h->stream != nullptr) HST_PrintNewLine(h);
  if (h->ownsStream && h->stream != nullptr) {
    FILE* stream = h->stream;
    // Cleared before closing: if fclose fails the record survives, and a second HST_Close then
    // skips the stream and just frees it.
    h->stream = nullptr;
    if (std::fclose(stream) != 0) return HST_ERR_CLOSE;
  }
  std::free(h);
  *history = nullptr;
  return 0;
}

unsigned HST_Append(Hst* history, const char* format, ...) {
  if (history == nullptr || format == nullptr) return kNullPointer;
  va_list args;
  va_start(args, format);
  unsigned code = AppendFormatted(history, format, args);
  va_end(args);
  return code;
}

// The line is ended before the text is formatted, so the line break remains even if the text then
// fails.
unsigned HST_Newline(Hst* history, const char* format, ...) {
  if (history == nullptr || format == nullptr) return kNullPointer;
  if (HST_PrintNewLine(history) != 0) return kNoMemory;
  va_list args;
  va_start(args, format);
  unsigned code = AppendFormatted(history, format, args);
  va_end(args);
  return code;
}

unsigned HST_AppendToken(Hst* history, const char* token) {
  if (history == nullptr || token == nullptr) return kNullPointer;
  return HST_PrintBuffer(history, HST_FormatToken(token));
}

unsigned HST_AppendString(Hst* history, const char* text) {
  if (history == nullptr || text == nullptr) return kNullPointer;
  return HST_PrintBuffer(history, Quoted(text));
}

// A file that cannot be opened is no error for the caller: a note with the quoted name goes into
// the history instead and the result is 0 if that is written.
unsigned HST_Copy(Hst* history, char* errorText, const char* name) {
  if (history == nullptr || errorText == nullptr || name == nullptr) return kNullPointer;
  if (history->column > 0 && HST_PrintNewLine(history) != 0) return kNoMemory;
  FILE* file = nullptr;
  unsigned code = 0;
  if (FIC_Fopen(name, "", "rt", errorText, &file) == 0) {
    std::vector<char> piece(HST_BUFFER_SIZE);
    // Lines longer than HST_BUFFER_SIZE - 1 characters arrive in several pieces. A failed write
    // stops the loop, and the file is still closed below.
    while (code == 0 && std::fgets(piece.data(), HST_BUFFER_SIZE, file) != nullptr) {
      code = HST_PrintBuffer(history, piece.data());
    }
    std::fclose(file);
  } else {
    code = HST_PrintBuffer(history, "Fichier non trouve = ");
    if (code == 0) code = HST_PrintBuffer(history, Quoted(name));
  }
  if (HST_PrintNewLine(history) != 0) code = kNoMemory;
  return code;
}

unsigned HST_ChangeStatus(Hst* history, TxtReader* reader, char* errorText) {
  if (history == nullptr || reader == nullptr || errorText == nullptr) return kNullPointer;
  static const char* const kKeywords[] = {"SELECTIONS", "SYNONYMES", "FICHIERS",
                                          "CODAGE",     "DECODAGE",  "ALL"};
  // Parallel to kKeywords: the index found there selects the bits here, so both tables must keep
  // the same order and length.
  static const std::uint32_t kBits[] = {HST_SELECTIONS, HST_SYNONYMES, HST_FICHIERS,
                                        HST_CODAGE,     HST_DECODAGE,  HST_ALL};
  unsigned kind = 0;
  unsigned code = TXT_GetToken(reader, TXT_SYMBOL, &kind, errorText, kHeader, kFunction, kCommand);
  if (code != 0) return code;
  int selected = SelectKeyword(UpperCase(reader->token), kKeywords, 6);
  if (selected < 0) return BadKeyword(reader, errorText);
  // Settled before the next read, because the switch word is taken from the same reader->token.
  std::uint32_t bits = kBits[selected];
  code = TXT_ReadToken(reader, &kind, errorText);
  if (code != 0) return code;
  // No further token: the keyword alone means ON.
  if ((kind & TXT_ANY_TOKEN) == 0) {
    history->status |= bits;
    return 0;
  }
  static const char* const kSwitches[] = {"ON", "OFF"};
  int choice = SelectKeyword(UpperCase(reader->token), kSwitches, 2);
  // A wrong switch word leaves status as it was, since bits are applied only after both words are
  // accepted. SY OFF clears just HST_SYNONYMES.
  if (choice < 0) return BadKeyword(reader, errorText);
  if (choice == 0) {
    history->status |= bits;
  } else {
    history->status &= ~bits;
  }
  return 0;
}
