// Debug switch and table of named stopwatches of the bridge. Every fault of a
// stopwatch operation is only a printed line on standard output.
#pragma once

#include <sys/time.h>

#include <cstdint>

// Program-wide debug switch, 1 at start; dump and stop act only when it is 0.
extern int DEBUG;

// A time value as the stopwatches keep it: seconds and microseconds, both
// 32-bit. A duration is not normalised (the microseconds may be negative or
// exceed one million).
struct t_TempsChrono {
  int32_t tv_sec;
  int32_t tv_usec;
};

// One stopwatch slot.
struct t_Chrono {
  char Identifiant[1024];  // stopwatch name; "--" marks a free slot
  int nb_passage;          // completed runs
  int EtatChrono;          // 0 running, 1 stopped, 2 paused
  t_TempsChrono debut;     // start of the current run
  t_TempsChrono fin;       // end of the last run
  t_TempsChrono duree;     // accumulated duration
};

constexpr int NB_CHRONOS = 25;

extern t_Chrono chrono[NB_CHRONOS];
// Filled by every clock reading of the stopwatches.
extern struct timeval tempsVal;
extern struct timezone tempsZone;

// Returns DEBUG.
int debug();
// printf to standard output when DEBUG is 0.
void dump(const char* format, ...) __attribute__((format(printf, 1, 2)));
// When DEBUG is 0: prints the stop text and ends the program with status 1.
void stop();

// Marks the 25 slots free (name "--", stopped, times zero).
void initialiser_chrono();
// Slot of `nom` (the highest one whose name equals it ignoring case), else the
// lowest free slot, else -1 after printing that the table is full.
int trouve_indice_tache(const char* nom);
// Start (or resume), pause and stop the named stopwatch.
void lance_chrono(const char* nom);
void pause_chrono(const char* nom);
void arret_chrono(const char* nom);
// Copy of the named slot; a zeroed record when no slot can be found.
t_Chrono retourne_chrono(const char* nom);
// Prints one record, and every slot in use, on standard output.
void affiche_chrono(const t_Chrono* enregistrement);
void affiche_tous();
