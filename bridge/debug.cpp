/*
 * Keeps a fixed table of stopwatches addressed by name, plus two debug helpers gated by one
 * global. Starting, pausing, stopping or copying a stopwatch first turns the name into a slot
 * index through trouve_indice_tache, then acts on that slot. Pausing or stopping a running one
 * goes through the same helper, which adds the run to the total. initialiser_chrono has to run
 * first, because a slot counts as free only when its name is "--".
 */
#include "bridge/debug.h"

#include <strings.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int DEBUG = 1;
t_Chrono chrono[NB_CHRONOS];
struct timeval tempsVal;
struct timezone tempsZone;

namespace {

// Values stored in EtatChrono. Zero means running, so a slot that is merely zeroed is not a
// stopped one.
enum { kEnMarche = 0, kArrete = 1, kEnPause = 2 };

// 1023 characters, one byte being kept for the terminating zero.
constexpr size_t kLongueurNom = sizeof(t_Chrono::Identifiant) - 1;

// A name as a slot can hold it: longer names are cut, so that a cut name and
// the slot it was stored in still match.
std::string chrono_nom(const char* nom) {
  std::string s = nom != nullptr ? nom : "";
  if (s.size() > kLongueurNom) s.resize(kLongueurNom);
  return s;
}

t_TempsChrono chrono_maintenant() {
  gettimeofday(&tempsVal, &tempsZone);
  return {static_cast<int32_t>(tempsVal.tv_sec), static_cast<int32_t>(tempsVal.tv_usec)};
}

double chrono_secondes(const t_TempsChrono& t) { return t.tv_sec + t.tv_usec * 0.000001; }

// Ends the current run: its time is added to the accumulated duration.
void chrono_termine_passage(t_Chrono& c, int nouvel_etat) {
  c.fin = chrono_maintenant();
  c.nb_passage += 1;
  // Seconds and microseconds are subtracted separately, without carry: a run from 10 s 900000 us
  // to 12 s 100000 us adds 2 and -800000, which chrono_secondes turns into 1.2 s.
  c.duree.tv_sec += c.fin.tv_sec - c.debut.tv_sec;
  c.duree.tv_usec += c.fin.tv_usec - c.debut.tv_usec;
  c.EtatChrono = nouvel_etat;
}

}  // namespace

int debug() { return DEBUG; }

void dump(const char* format, ...) {
  if (DEBUG != 0) return;
  va_list args;
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
}

void stop() {
  if (DEBUG != 0) return;
  printf("---STOP---\nerreur generee pour sortir du programme: ");
  exit(1);
}

void initialiser_chrono() {
  for (t_Chrono& c : chrono) {
    c = t_Chrono{};
    strcpy(c.Identifiant, "--");
    c.EtatChrono = kArrete;
  }
}

int trouve_indice_tache(const char* nom) {
  std::string cherche = chrono_nom(nom);
  // The whole table is searched for the name before a free slot is offered, so a name does not get
  // a second slot. An unknown name yields an index, not -1, while room remains.
  for (int i = NB_CHRONOS - 1; i >= 0; --i) {
    if (strcasecmp(chrono[i].Identifiant, cherche.c_str()) == 0) return i;
  }
  for (int i = 0; i < NB_CHRONOS; ++i) {
    if (strcmp(chrono[i].Identifiant, "--") == 0) return i;
  }
  printf(
      "-- erreur: Tableau des chronometres plein ou mal initialis\351 dans trouve_indice_tache "
      "(debug) --\n");
  return -1;
}

void lance_chrono(const char* nom) {
  int i = trouve_indice_tache(nom);
  if (i < 0) return;
  t_Chrono& c = chrono[i];
  switch (c.EtatChrono) {
    case kEnMarche:
      printf("-- erreur dans lance_chrono -> deja en marche (debug) --\n");
      c.fin = {0, 0};
      c.duree = {0, 0};
      break;
    case kEnPause:
      // Resuming keeps duree and nb_passage, so the next run adds to them; starting from the
      // stopped state clears both.
      c.debut = chrono_maintenant();
      c.EtatChrono = kEnMarche;
      break;
    default:  // stopped, or a free slot
      c.debut = chrono_maintenant();
      c.fin = {0, 0};
      c.duree = {0, 0};
      c.nb_passage = 0;
      c.EtatChrono = kEnMarche;
      snprintf(c.Identifiant, sizeof c.Identifiant, "%s", chrono_nom(nom).c_str());
      break;
  }
}

void pause_chrono(const char* nom) {
  int i = trouve_indice_tache(nom);
  if (i < 0) return;
  t_Chrono& c = chrono[i];
  if (c.EtatChrono == kEnMarche)
    chrono_termine_passage(c, kEnPause);
  else if (c.EtatChrono == kEnPause)
    printf("-- erreur dans pause_chrono -> chrono %s deja en pause (debug) --\n", c.Identifiant);
  else
    printf("-- erreur dans pause_chrono -> chrono %s deja a l'arret (debug) --\n", c.Identifiant);
}

void arret_chrono(const char* nom) {
  int i = trouve_indice_tache(nom);
  if (i < 0) return;
  // The last run of a paused stopwatch was already counted by pause_chrono, so stopping it changes
  // only the state.
  t_Chrono& c = chrono[i];
  if (c.EtatChrono == kEnMarche)
    chrono_termine_passage(c, kArrete);
  else if (c.EtatChrono == kEnPause)
    c.EtatChrono = kArrete;
  else
    printf("-- erreur dans arret_chrono -> chrono d\351ja a l'arret (debug) --\n");
}

t_Chrono retourne_chrono(const char* nom) {
  int i = trouve_indice_tache(nom);
  if (i < 0) {
    printf("chrono inexistant");
    return t_Chrono{};
  }
  return chrono[i];
}

void affiche_chrono(const t_Chrono* enregistrement) {
  const t_Chrono& c = *enregistrement;
  double d = chrono_secondes(c.duree);
  double n = c.nb_passage;
  printf("\t------ %" PRIXPTR " -------\n", reinterpret_cast<uintptr_t>(enregistrement));
  // The record may be a copy, as in affiche_tous, so its slot number is looked up again by name.
  printf("\t>Tache: %d\t", trouve_indice_tache(c.Identifiant));
  printf(
      "Identifiant: %s\n\t nb_passage:%d\n\t EtatChrono:%d\n\t debut: %d s\t fin: %d s\n"
      "\t duree: %.06f s\n\timg/sec: %.06f\tsec/passage:%.06f\n\t-------------\n",
      c.Identifiant, c.nb_passage, c.EtatChrono, static_cast<int>(c.debut.tv_sec),
      static_cast<int>(c.fin.tv_sec), d, n / d, d / n);
}

void affiche_tous() {
  for (int i = 0; i < NB_CHRONOS; ++i) {
    if (strcmp(chrono[i].Identifiant, "--") == 0) continue;
    t_Chrono copie = retourne_chrono(chrono[i].Identifiant);
    affiche_chrono(&copie);
  }
}
