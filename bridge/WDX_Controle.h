// Button panel: a frame holding a work area of up to 20 push-button gadgets.
#pragma once

#include <X11/Intrinsic.h>

#include "bridge/WDX_Objet.h"

// One push button of a panel.
struct t_WDX_DefinitionControle {
  const char* label;        // button text, also its widget name
  XtCallbackProc callback;  // activate callback
  XtPointer client_data;    // client data for the callback
};

class c_WDX_Controle : public c_WDX_Objet {
 public:
  static constexpr unsigned kMaxBoutons = 20;

  // Builds the panel under `parent` with the first min(nb, 20) buttons of
  // `definitions`, stacked vertically when `vertical` is non-zero.
  c_WDX_Controle(Widget parent, unsigned nb, const t_WDX_DefinitionControle* definitions,
                 unsigned vertical);
  ~c_WDX_Controle() override;

  // Make button `indice` insensitive / sensitive again; an index past the last
  // button only writes a warning on standard error.
  void Desactive(unsigned indice);
  void Reactive(unsigned indice);

  Widget widget_haut;   // the frame "PanneauControle" (owned)
  unsigned nb_boutons;  // at most 20
  Widget boutons[kMaxBoutons];
  Widget zone_travail;  // the work area "PanneauControle"
};
