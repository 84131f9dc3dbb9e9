// speechfusion: reads the recognizer's result stream as blank-separated tokens
// on standard input, maps the decision of each first solution to a command
// code, and sends one 200-byte message to the fusion server per "Head" token.
// It shows a Motif window whose key q ends the program.
#pragma once

#include <X11/Intrinsic.h>

#include <cstdio>

#include "bridge/WDX_CadreDessin.h"

// Size of the message sent per "Head" token.
constexpr int TAILLE_MESSAGE_FUSION = 200;

// The message sent to the fusion server per "Head" token: the text
// "<token>,speech,<code>;" (code 0 with no pending decision), one zero byte,
// then the character '0' in every remaining byte; a text of 200 bytes or more
// fills the message without its zero byte.
struct MessageFusion {
  char octets[TAILLE_MESSAGE_FUSION];
};
static_assert(sizeof(MessageFusion) == TAILLE_MESSAGE_FUSION);

extern XtAppContext contexte_application;
extern Display* p_dpy;
extern c_WDX_CadreDessin* p_visu;  // drawing frame, owned; deleted on quitting
extern int LARGEUR_ECRAN;
extern int HAUTEUR_ECRAN;
extern int OUT_SOCKET;                // connection to the fusion server, -1 when it failed
extern bool premiere_solution_rejet;  // the last handled solution was REJET

// Trace streams; nothing in the bridge opens them, quitting closes those open.
extern FILE* trace;
extern FILE* CUA;
extern FILE* CUV;
extern FILE* parole;
extern FILE* echiquier;
extern FILE* click;
extern FILE* tyvrak;

// Connects to the server, then runs the token loop; ends the process.
[[noreturn]] void Acquerir();
// Dispatches the X events already pending (never waits) and quits on the q key.
void TraiterEvenementsX();
// Quits: deletes the frame, runs the cleanup command, closes the trace
// streams and exits with status 0.
[[noreturn]] void LibererMemoire();
// Mouse handler of the drawing frame; does nothing.
void Gestionnaire_de_souris(Widget w, XtPointer client_data, XEvent* evenement, Boolean* continuer);
