// Allocation routines of the audio tools that end the program when memory runs out.
#ifndef AUDIOTOOLS_SMALLOC_H
#define AUDIOTOOLS_SMALLOC_H

// size bytes from malloc; FatalError "smalloc: out of memory (%ld)" on failure.
void* smalloc(int size);

// A copy of text (length plus one bytes from smalloc).
char* newstr(const char* text);

#endif
