// Drawing frame: a scrolled window holding a primitive drawing area that shows
// an off-screen pixmap of the same size.
#pragma once

#include <X11/Intrinsic.h>

#include "bridge/WDX_Objet.h"

class c_WDX_CadreDessin : public c_WDX_Objet {
 public:
  // Builds the frame under `parent` for a drawing of `largeur` x `hauteur`
  // pixels. `gestionnaire_souris`, when given, receives the button press,
  // release and motion events of the drawing area with the pixmap as client
  // data.
  c_WDX_CadreDessin(Widget parent, unsigned largeur, unsigned hauteur,
                    XtEventHandler gestionnaire_souris);
  // Destroys the scrolled window and frees the pixmap.
  ~c_WDX_CadreDessin() override;

  // Copies the whole pixmap to the drawing area when it is realised.
  void Affiche() const;

  // Width and height in pixels of the screen of `w`.
  static void TailleEcran(Widget w, int* largeur, int* hauteur);

  Widget widget_haut;     // the scrolled window "CadreDessin" (owned)
  unsigned largeur;       // drawing width, pixels
  unsigned hauteur;       // drawing height, pixels
  GC contexte_graphique;  // default context of the default screen (not owned)
  Widget zone_dessin;     // the drawing area "ZoneDessin"
  Pixmap pixmap;          // off-screen drawing (owned)
};

// Expose handler of the drawing area: copies the exposed rectangle from the
// pixmap of the frame given as client data.
void WDX_ExposeCadreDessin_(Widget w, XtPointer client_data, XEvent* evenement, Boolean* continuer);
