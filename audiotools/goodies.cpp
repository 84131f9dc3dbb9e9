// Fatal-error block and word splitting of the audio tools.
#include "audiotools/goodies.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void (*OnExit)(void) = nullptr;

void FatalError(const char* format, ...) {
  // Keep the error number of the failure itself: the printing below may change errno.
  const int err = errno;
  std::fputs("\n### Erreur: ###\n", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fprintf(stderr, "\n(errno=%d) %s\n", err, std::strerror(err));
  std::fputs("###############\n", stderr);
  std::fflush(stderr);
  if (OnExit != nullptr) OnExit();
  std::exit(1);
}

int Blank(int c) {
  const unsigned char b = static_cast<unsigned char>(c);
  return (b == ' ' || b == '\t' || b == '\n' || b == '\r') ? 1 : 0;
}

namespace {

// Copies a quoted word starting at text[i] (the opening quote). Returns the
// index just after the closing quote, or -1 when the text ends first.
int CopyQuoted(const char* text, int i, char* word, int* len) {
  word[(*len)++] = text[i++];
  while (text[i] != '\0') {
    if (text[i] == '\\') {
      if (text[i + 1] == '\0') return -1;
      word[(*len)++] = text[i++];
      word[(*len)++] = text[i++];
      continue;
    }
    const char c = text[i++];
    word[(*len)++] = c;
    if (c == '"') return i;
  }
  return -1;
}

}  // namespace

int GetFirstWord(const char* text, char* word, int* count, int (*separator)(int)) {
  if (text == nullptr || text[0] == '\0') return -1;
  int i = 0;
  while (text[i] != '\0' && separator(static_cast<unsigned char>(text[i])) != 0) ++i;
  if (text[i] == '\0') return -1;
  int len = 0;
  if (text[i] == '"') {
    i = CopyQuoted(text, i, word, &len);
    if (i < 0) return -1;
  } else {
    while (text[i] != '\0' && separator(static_cast<unsigned char>(text[i])) == 0) {
      word[len++] = text[i++];
    }
  }
  word[len] = '\0';
  *count = i;
  return 0;
}
