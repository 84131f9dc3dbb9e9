/*
 * Builds a framed row or column of push buttons from an array of definitions, then lets callers
 * grey out or re-enable a button by its position in that array. The constructor creates and wires
 * the widgets; Desactive and Reactive rely on the button count it stores, and the destructor takes
 * everything down through the frame.
 */
#include "bridge/WDX_Controle.h"

#include <Xm/Frame.h>
#include <Xm/PushBG.h>
#include <Xm/RowColumn.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <cstdio>

c_WDX_Controle::c_WDX_Controle(Widget parent, unsigned nb,
                               const t_WDX_DefinitionControle* definitions, unsigned vertical)
    : widget_haut(nullptr), nb_boutons(0), boutons{}, zone_travail(nullptr) {
  widget_haut = XtVaCreateWidget("PanneauControle", xmFrameWidgetClass, parent, nullptr);
  zone_travail = XtVaCreateWidget("PanneauControle", xmRowColumnWidgetClass, widget_haut,
                                  XmNrowColumnType, XmWORK_AREA, XmNorientation,
                                  vertical != 0 ? XmVERTICAL : XmHORIZONTAL, nullptr);
  // A null array counts as zero buttons and a larger request is cut: nb = 25 gives 20, the size of
  // boutons.
  nb_boutons = definitions != nullptr ? std::min(nb, kMaxBoutons) : 0;
  for (unsigned i = 0; i < nb_boutons; ++i) {
    const t_WDX_DefinitionControle& d = definitions[i];
    boutons[i] = XtVaCreateWidget(d.label != nullptr ? d.label : "", xmPushButtonGadgetClass,
                                  zone_travail, nullptr);
    if (d.callback != nullptr)
      XtAddCallback(boutons[i], XmNactivateCallback, d.callback, d.client_data);
  }
  if (nb_boutons > 0)
    XtManageChildren(boutons, nb_boutons);
  else
    fputs("Alerte WDX: WDX_Controle vide\n", stderr);
  XtManageChild(zone_travail);
  XtManageChild(widget_haut);
}

c_WDX_Controle::~c_WDX_Controle() {
  // Destroying the frame also destroys its descendants, the work area and the buttons.
  if (widget_haut != nullptr && XtIsWidget(widget_haut)) XtDestroyWidget(widget_haut);
}

void c_WDX_Controle::Desactive(unsigned indice) {
  if (indice < nb_boutons)
    XtSetSensitive(boutons[indice], False);
  else
    fputs("Alerte WDX: desactivation d'un element de WDX_Controle inexistant\n", stderr);
}

void c_WDX_Controle::Reactive(unsigned indice) {
  if (indice < nb_boutons)
    XtSetSensitive(boutons[indice], True);
  else
    fputs("Alerte WDX: reactivation d'un element de WDX_Controle inexistant\n", stderr);
}
