// The stopwatch table and the debug switch.
#include "bridge/debug.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// The octal escape \351 is the single Latin-1 byte for é, so the expected text has to match the
// program's output byte for byte, not as UTF-8.
const char kTableFull[] =
    "-- erreur: Tableau des chronometres plein ou mal initialis\351 dans trouve_indice_tache "
    "(debug) --\n";

// Microseconds are scaled and added without a carry, so a duration that is not normalised still
// converts: {1, 1500000} gives 2.5.
double Seconds(const t_TempsChrono& t) { return t.tv_sec + t.tv_usec * 0.000001; }

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The stopwatch table is a global shared by the whole test program. Resetting it before each
// TEST_F lets a test count on its first new name taking slot 0.
class Chrono : public ::testing::Test {
 protected:
  void SetUp() override { initialiser_chrono(); }
};

TEST_F(Chrono, InitialisedTableIsFree) {
  for (const t_Chrono& c : chrono) {
    EXPECT_STREQ(c.Identifiant, "--");
    EXPECT_EQ(c.EtatChrono, 1);
    EXPECT_EQ(c.nb_passage, 0);
    EXPECT_EQ(c.duree.tv_sec, 0);
  }
  // Looking up an unknown name returns the first free slot without claiming it; starting a
  // stopwatch is what writes the name there.
  EXPECT_EQ(trouve_indice_tache("nouveau"), 0);
}

TEST_F(Chrono, NamesIgnoreCase) {
  lance_chrono("tache1");
  EXPECT_EQ(trouve_indice_tache("TACHE1"), 0);
  arret_chrono("TACHE1");
  t_Chrono c = retourne_chrono("Tache1");
  // The slot keeps the spelling of the first start, although later calls used other capitals.
  EXPECT_STREQ(c.Identifiant, "tache1");
  EXPECT_EQ(c.nb_passage, 1);
  EXPECT_EQ(c.EtatChrono, 1);
  EXPECT_EQ(trouve_indice_tache("autre"), 1);
}

TEST_F(Chrono, PauseAndResumeCountOnlyRunningTime) {
  lance_chrono("t");
  Sleep(30);
  pause_chrono("t");
  Sleep(120);  // paused: not counted
  lance_chrono("t");
  Sleep(30);
  arret_chrono("t");
  t_Chrono c = retourne_chrono("t");
  // A run is counted when it ends: once at the pause and once at the stop.
  EXPECT_EQ(c.nb_passage, 2);
  EXPECT_EQ(c.EtatChrono, 1);
  EXPECT_GE(Seconds(c.duree), 0.055);
  // The two runs add up to about 60 ms. Counting the pause would give about 180 ms, above this
  // limit, which still leaves room for slow scheduling.
  EXPECT_LT(Seconds(c.duree), 0.140);
  // The last run ended when the stopwatch stopped.
  EXPECT_GE(Seconds(c.fin), Seconds(c.debut));
  EXPECT_EQ(tempsVal.tv_sec, c.fin.tv_sec);
}

TEST_F(Chrono, StopAfterPauseKeepsTheDuration) {
  lance_chrono("t");
  Sleep(20);
  pause_chrono("t");
  t_Chrono avant = retourne_chrono("t");
  arret_chrono("t");
  t_Chrono apres = retourne_chrono("t");
  EXPECT_EQ(apres.EtatChrono, 1);
  // The pause already closed and counted the run, so the stop changes the state and adds neither a
  // passage nor time.
  EXPECT_EQ(apres.nb_passage, 1);
  EXPECT_EQ(apres.duree.tv_sec, avant.duree.tv_sec);
  EXPECT_EQ(apres.duree.tv_usec, avant.duree.tv_usec);
  // Starting a stopped stopwatch forgets its past runs.
  lance_chrono("t");
  t_Chrono c = retourne_chrono("t");
  EXPECT_EQ(c.nb_passage, 0);
  EXPECT_EQ(c.duree.tv_sec, 0);
  EXPECT_EQ(c.duree.tv_usec, 0);
  EXPECT_EQ(c.EtatChrono, 0);
}

TEST_F(Chrono, FaultsArePrintedOnly) {
  lance_chrono("t");
  pause_chrono("t");
  // The cases run in order on one table. "libre" is never started, so its slot still bears the
  // free name "--", which is what the pause message prints.
  struct Case {
    const char* name;
    void (*op)(const char*);
    const char* nom;
    const char* out;
  } cases[] = {
      {"pause when paused", pause_chrono, "t",
       "-- erreur dans pause_chrono -> chrono t deja en pause (debug) --\n"},
      {"pause of a free slot", pause_chrono, "libre",
       "-- erreur dans pause_chrono -> chrono -- deja a l'arret (debug) --\n"},
      {"stop when stopped", arret_chrono, "libre",
       "-- erreur dans arret_chrono -> chrono d\351ja a l'arret (debug) --\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureStdout();
    c.op(c.nom);
    EXPECT_EQ(GetCapturedStdout(), c.out);
  }
  lance_chrono("r");
  // The sleep gives the first run a duration above zero, so the zeros checked below show that the
  // second start cleared it.
  Sleep(5);
  pause_chrono("r");
  lance_chrono("r");
  CaptureStdout();
  lance_chrono("r");  // already running: forgets the duration, keeps the count
  EXPECT_EQ(GetCapturedStdout(), "-- erreur dans lance_chrono -> deja en marche (debug) --\n");
  t_Chrono c = retourne_chrono("r");
  EXPECT_EQ(c.nb_passage, 1);
  EXPECT_EQ(c.duree.tv_sec, 0);
  EXPECT_EQ(c.duree.tv_usec, 0);
  EXPECT_EQ(c.fin.tv_sec, 0);
}

TEST_F(Chrono, TableFull) {
  // NB_CHRONOS is 25 here: t0 to t24 fill slots 0 to 24, and t25 is the first name without a slot.
  for (int i = 0; i < NB_CHRONOS; ++i) lance_chrono(("t" + std::to_string(i)).c_str());
  CaptureStdout();
  EXPECT_EQ(trouve_indice_tache("t25"), -1);
  lance_chrono("t25");
  // One message comes from the direct lookup and one from the lookup inside lance_chrono.
  EXPECT_EQ(GetCapturedStdout(), std::string(kTableFull) + kTableFull);
  CaptureStdout();
  t_Chrono c = retourne_chrono("t25");
  EXPECT_EQ(GetCapturedStdout(), std::string(kTableFull) + "chrono inexistant");
  t_Chrono zero;
  // memcmp also compares padding bytes, so the reference is cleared with memset.
  memset(&zero, 0, sizeof zero);
  EXPECT_EQ(memcmp(&c, &zero, sizeof c), 0);
  // The 25 first names still have their slots.
  EXPECT_EQ(trouve_indice_tache("T24"), 24);
}

// Plain TEST, so no SetUp has run: a slot of zero bytes does not bear the name "--" and is not
// taken as free. The table stays zeroed until the next fixture SetUp.
TEST(ChronoUninitialised, AllZeroTableHasNoFreeSlot) {
  memset(chrono, 0, sizeof chrono);
  CaptureStdout();
  EXPECT_EQ(trouve_indice_tache("x"), -1);
  EXPECT_EQ(GetCapturedStdout(), kTableFull);
}

TEST_F(Chrono, LongNamesAreCutConsistently) {
  std::string nom(3000, 'a');
  lance_chrono(nom.c_str());
  // If the lookup did not cut the name as the start did, it would miss slot 0 and return the free
  // slot 1.
  EXPECT_EQ(trouve_indice_tache(nom.c_str()), 0);
  arret_chrono(nom.c_str());
  EXPECT_EQ(chrono[0].nb_passage, 1);
  EXPECT_EQ(strlen(chrono[0].Identifiant), 1023u);
}

TEST_F(Chrono, Display) {
  t_Chrono c;
  memset(&c, 0, sizeof c);
  strcpy(c.Identifiant, "calcul");
  // Slot 3 gets its copy before the passages and times are set. The display must therefore find
  // the number 3 through the name, and take the other values from the structure passed to it.
  chrono[3] = c;
  c.nb_passage = 4;
  c.EtatChrono = 1;
  c.debut = {100, 0};
  c.fin = {102, 0};
  // With 4 passages this gives 4 / 2.5 = 1.6 images per second and 2.5 / 4 = 0.625 seconds per
  // passage.
  c.duree = {1, 1500000};  // not normalised: 2.5 s
  CaptureStdout();
  affiche_chrono(&c);
  std::string out = GetCapturedStdout();
  char adresse[64];
  snprintf(adresse, sizeof adresse, "\t------ %lX -------\n", reinterpret_cast<unsigned long>(&c));
  EXPECT_EQ(out, std::string(adresse) +
                     "\t>Tache: 3\tIdentifiant: calcul\n\t nb_passage:4\n\t EtatChrono:1\n"
                     "\t debut: 100 s\t fin: 102 s\n\t duree: 2.500000 s\n"
                     "\timg/sec: 1.600000\tsec/passage:0.625000\n\t-------------\n");
}

TEST_F(Chrono, DisplayAllShowsSlotsInUse) {
  lance_chrono("un");
  lance_chrono("deux");
  CaptureStdout();
  affiche_tous();
  std::string out = GetCapturedStdout();
  EXPECT_NE(out.find("\t>Tache: 0\tIdentifiant: un\n"), std::string::npos);
  EXPECT_NE(out.find("\t>Tache: 1\tIdentifiant: deux\n"), std::string::npos);
  size_t n = 0;
  // One "Identifiant:" is printed per displayed slot, so a count of 2 shows that free slots are
  // left out.
  for (size_t p = 0; (p = out.find("Identifiant:", p)) != std::string::npos; ++p) ++n;
  EXPECT_EQ(n, 2u);
}

// The switch is inverted: 1 silences dump and stop, 0 enables them. The enabled stop ends the
// process, so it runs in the child of a death test, with standard output sent to stderr, where the
// pattern is matched.
TEST(Debug, SwitchGatesDumpAndStop) {
  ASSERT_EQ(debug(), 1);
  CaptureStdout();
  dump("valeur %d %s\n", 3, "x");
  stop();  // DEBUG is 1: nothing happens
  EXPECT_EQ(GetCapturedStdout(), "");
  DEBUG = 0;
  EXPECT_EQ(debug(), 0);
  CaptureStdout();
  dump("valeur %d %s\n", 3, "x");
  EXPECT_EQ(GetCapturedStdout(), "valeur 3 x\n");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        stop();
      },
      testing::ExitedWithCode(1), "^---STOP---\nerreur generee pour sortir du programme: $");
  // DEBUG is global, so it is put back for the tests that follow.
  DEBUG = 1;
}

}  // namespace
