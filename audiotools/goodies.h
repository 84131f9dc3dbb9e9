// Fatal-error block and word splitting shared by the audio tools.
#ifndef AUDIOTOOLS_GOODIES_H
#define AUDIOTOOLS_GOODIES_H

// Called just before FatalError exits, when set; null at start.
extern void (*OnExit)(void);

// Writes the framed "### Erreur: ###" block to standard error: the formatted
// message, the system error number current at the call and its text, then
// calls OnExit (when set) and exits with status 1.
[[noreturn]] void FatalError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// 1 for a blank, a tab, a line feed or a carriage return (low byte of c), else 0.
int Blank(int c);

// Copies the first word of text into word (which must hold strlen(text) + 1
// bytes) and sets *count to the characters consumed up to the end of the word.
// A word starting with a double quote runs to the closing quote, quotes kept,
// a backslash escaping the next character. Returns 0 when a word was found,
// -1 otherwise (then *count is not set).
int GetFirstWord(const char* text, char* word, int* count, int (*separator)(int));

#endif
