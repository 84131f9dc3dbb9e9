#include "bridge/speechfusion.h"

#include <X11/Xutil.h>
#include <Xm/MainW.h>
#include <Xm/Xm.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "bridge/Socket.h"
#include "bridge/environnement.h"
#include "bridge/internal/blanc.h"

XtAppContext contexte_application = nullptr;
Display* p_dpy = nullptr;
c_WDX_CadreDessin* p_visu = nullptr;
int LARGEUR_ECRAN = 0;
int HAUTEUR_ECRAN = 0;
int OUT_SOCKET = 0;
bool premiere_solution_rejet = false;

FILE* trace = nullptr;
FILE* CUA = nullptr;
FILE* CUV = nullptr;
FILE* parole = nullptr;
FILE* echiquier = nullptr;
FILE* click = nullptr;
FILE* tyvrak = nullptr;

namespace {

constexpr const char* kCommandeNettoyage = "~/bin_linux/./shmsweep";
constexpr const char* kFichierConfig = "./rep_config/pointage.cfg";
constexpr size_t kMaxJeton = 1023;  // characters kept of a token
constexpr size_t kMaxEcho = 255;    // characters kept of the echo text

// The token loop's state.
struct EtatBoucle {
  std::string jeton;  // current token
  bool decision_en_attente = false;
  std::string code;  // pending command code, "1" to "14"
};

void ligne_tirets() { printf("%s\n", std::string(60, '-').c_str()); }

void sf_nettoyage() {
  fflush(stdout);
  int resultat = system(kCommandeNettoyage);
  (void)resultat;  // the cleanup command's result does not matter
}

// Reads the next token of standard input into `jeton`, keeping at most 1023
// characters of a longer run. Ends the program when no token is found or when
// the input ends inside the token (such a token is not acted upon).
void lire_jeton(std::string& jeton) {
  jeton.clear();
  int c = getchar();
  while (c != EOF && est_blanc(c)) c = getchar();
  for (; c != EOF && !est_blanc(c); c = getchar()) {
    if (jeton.size() < kMaxJeton) jeton += static_cast<char>(c);
  }
  if (jeton.empty() || c == EOF) exit(0);
}

// One entry of the decision table: the token that selects the code.
struct EntreeDecision {
  const char* jeton;
  const char* code;  // null for REJET, "met" for the two "met" codes
};

// Words with a closing quote match a one-word decision; the others only the
// first word of a longer one. Texts are ISO 8859-1.
constexpr EntreeDecision kDecisions[] = {
    {"Dec=\"tivrak\"", "1"},  {"Dec=\"l\342che\"", "2"},  {"Dec=\"s\351lectionne\"", "3"},
    {"Dec=\"fesmo\"", "4"},   {"Dec=\"vosquinel\"", "5"}, {"Dec=\"\351chec\"", "6"},
    {"Dec=\"click\"", "7"},   {"Dec=\"prend", "8"},       {"Dec=\"tour", "9"},
    {"Dec=\"roquer\"", "10"}, {"Dec=\"pose\"", "11"},     {"Dec=\"met", "met"},
    {"Dec=\"O.K.", "14"},     {"Dec=\"REJET\"", nullptr},
};

// Handles a solution token: reads its decision, sets or clears the pending
// decision, and echoes the solution and the last token read on a code.
void traiter_solution(EtatBoucle& etat) {
  std::string echo = etat.jeton + "-";
  lire_jeton(etat.jeton);
  lire_jeton(etat.jeton);
  etat.decision_en_attente = true;
  premiere_solution_rejet = false;

  const EntreeDecision* entree = nullptr;
  for (const EntreeDecision& e : kDecisions) {
    if (etat.jeton == e.jeton) entree = &e;
  }
  if (entree == nullptr) {
    etat.decision_en_attente = false;
    return;
  }
  if (entree->code == nullptr) {  // REJET: arms the second solution
    etat.decision_en_attente = false;
    premiere_solution_rejet = true;
    return;
  }
  std::string code = entree->code;
  if (code == "met") {
    code = "13";
    lire_jeton(etat.jeton);
    if (etat.jeton == "la") {
      lire_jeton(etat.jeton);
      if (etat.jeton == "reine") code = "12";
    }
  }
  etat.code = code;
  echo += etat.jeton;
  if (echo.size() > kMaxEcho) echo.resize(kMaxEcho);
  fwrite(echo.data(), 1, echo.size(), stdout);
  fflush(stdout);
}

// Sends the message of a "Head" token: the text, its zero byte, then the
// character '0' up to 200 bytes; a text of 200 bytes or more is cut to 200.
void traiter_head(EtatBoucle& etat) {
  // The token enters the text as a C text: a NUL byte inside it ends it, so
  // the line printed and the record hold the same text.
  const std::string tete = etat.jeton.substr(0, etat.jeton.find('\0'));
  std::string texte = tete + ",speech," + (etat.decision_en_attente ? etat.code : "0") + ";";
  if (texte.size() > static_cast<size_t>(TAILLE_MESSAGE_FUSION))
    texte.resize(TAILLE_MESSAGE_FUSION);
  MessageFusion message;
  memset(message.octets, '0', sizeof message.octets);
  memcpy(message.octets, texte.data(), texte.size());
  if (texte.size() < sizeof message.octets) message.octets[texte.size()] = '\0';
  if (etat.decision_en_attente) {
    printf("[%s]\n", texte.c_str());
    fflush(stdout);
  }
  Envoyer(OUT_SOCKET, message.octets, TAILLE_MESSAGE_FUSION);
  etat.decision_en_attente = false;
}

[[noreturn]] void fin_acquisition() {
  Deconnecter(OUT_SOCKET);
  ligne_tirets();
  printf("--- Fin du Controle de la souris\n");
  ligne_tirets();
  fflush(stdout);
  exit(0);
}

bool touche_quitter(XEvent& evenement) {
  if (evenement.type != KeyPress) return false;
  KeySym symbole = NoSymbol;
  char texte[16];
  XLookupString(&evenement.xkey, texte, sizeof texte, &symbole, nullptr);
  const char* nom = XKeysymToString(symbole);
  return nom != nullptr && strcasecmp(nom, "q") == 0;
}

void fermer_traces() {
  for (FILE** f : {&trace, &CUA, &CUV, &parole, &echiquier, &click, &tyvrak}) {
    if (*f != nullptr) fclose(*f);
    *f = nullptr;
  }
}

}  // namespace

void Gestionnaire_de_souris(Widget, XtPointer, XEvent*, Boolean*) {}

void LibererMemoire() {
  delete p_visu;
  p_visu = nullptr;
  printf("ok]\n[Libere la memoire partagee: ");
  sf_nettoyage();
  printf("Ok]\n");
  fflush(stdout);
  fermer_traces();
  exit(0);
}

void TraiterEvenementsX() {
  // Only what is already queued is handled, so that the loop never waits here.
  for (;;) {
    XtInputMask en_attente = XtAppPending(contexte_application);
    if (en_attente == 0) return;
    if ((en_attente & XtIMXEvent) == 0) {
      XtAppProcessEvent(contexte_application, en_attente);
      continue;
    }
    XEvent evenement;
    XtAppNextEvent(contexte_application, &evenement);
    XtDispatchEvent(&evenement);
    if (touche_quitter(evenement)) LibererMemoire();
  }
}

void Acquerir() {
  printf("[D\351but acquisition...");
  fflush(stdout);
  printf("OK]\n[Sortie vers adresse ip: %s , port: %d]\n",
         ADRESSE_IP != nullptr ? ADRESSE_IP : "(null)", PORT);
  fflush(stdout);
  printf("[Tentative de connexion...");
  fflush(stdout);
  OUT_SOCKET = Connecter(ADRESSE_IP, PORT);
  if (OUT_SOCKET == -1) {
    printf("... connection \351chou\351e]\n");
    fflush(stdout);
    exit(0);
  }
  printf("OK]\n");
  fflush(stdout);

  EtatBoucle etat;
  for (;;) {
    TraiterEvenementsX();
    lire_jeton(etat.jeton);
    const std::string& j = etat.jeton;
    if (j.starts_with("Head"))
      traiter_head(etat);
    else if (j.starts_with("Sol=1") || (premiere_solution_rejet && j.starts_with("Sol=2")))
      traiter_solution(etat);
    else if (j.starts_with("Acquisi"))
      fin_acquisition();
  }
}

int main(int argc, char** argv) {
  ligne_tirets();
  printf("--- Fusion Orvanta: speech gesture \n");
  ligne_tirets();
  printf("[Libere la memoire partagee:");
  sf_nettoyage();
  printf(" Ok]\n");
  fflush(stdout);

  printf("[Initialisation: ");
  fflush(stdout);
  Widget haut =
      XtAppInitialize(&contexte_application, "WDX", nullptr, 0, &argc, argv, nullptr, nullptr, 0);
  p_dpy = XtDisplay(haut);
  Widget fenetre = XtVaCreateManagedWidget("main", xmMainWindowWidgetClass, haut, nullptr);
  p_visu = new c_WDX_CadreDessin(fenetre, 50, 50, Gestionnaire_de_souris);
  c_WDX_CadreDessin::TailleEcran(fenetre, &LARGEUR_ECRAN, &HAUTEUR_ECRAN);
  printf("Resolution de l'ecran: %dx%d\n", LARGEUR_ECRAN, HAUTEUR_ECRAN);
  XtVaSetValues(fenetre, XmNworkWindow, p_visu->widget_haut, nullptr);
  printf("objets graphiques WDX ok");
  printf("]\n");
  fflush(stdout);
  XtRealizeWidget(haut);

  printf("OK]\n[Load config: ");
  fflush(stdout);
  ChargerEnvironnement(kFichierConfig);
  printf("OK]\n");
  fflush(stdout);
  Acquerir();
}
