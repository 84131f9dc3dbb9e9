/*
 * Keeps a drawing in an off-screen pixmap and shows it in a scrollable Motif window. Code that
 * draws writes to the pixmap, then Affiche copies the whole of it to the screen; when part of the
 * window is uncovered, the expose handler restores just that part from the same pixmap.
 */
#include "bridge/WDX_CadreDessin.h"

#include <Xm/Primitive.h>
#include <Xm/ScrolledW.h>
#include <Xm/Xm.h>

namespace {
constexpr EventMask kMasqueSouris = ButtonPressMask | ButtonReleaseMask | ButtonMotionMask;
}

c_WDX_CadreDessin::c_WDX_CadreDessin(Widget parent, unsigned l, unsigned h,
                                     XtEventHandler gestionnaire_souris)
    : widget_haut(nullptr),
      largeur(l),
      hauteur(h),
      contexte_graphique(nullptr),
      zone_dessin(nullptr),
      pixmap(0) {
  Display* d = XtDisplay(parent);
  int ecran = DefaultScreen(d);
  contexte_graphique = DefaultGC(d, ecran);
  // The pixmap takes the screen's default depth because XCopyArea needs a source and destination
  // of equal depth.
  pixmap = XCreatePixmap(d, RootWindow(d, ecran), largeur, hauteur,
                         static_cast<unsigned>(DefaultDepth(d, ecran)));
  // A new pixmap holds undefined pixels, so it is filled before anything can show it.
  XFillRectangle(d, pixmap, contexte_graphique, 0, 0, largeur, hauteur);

  widget_haut = XtVaCreateManagedWidget("CadreDessin", xmScrolledWindowWidgetClass, parent,
                                        XmNwidth, static_cast<Dimension>(largeur + 4), XmNheight,
                                        static_cast<Dimension>(hauteur + 4), XmNvisualPolicy,
                                        XmCONSTANT, XmNscrollingPolicy, XmAUTOMATIC, nullptr);
  zone_dessin = XtVaCreateManagedWidget("ZoneDessin", xmPrimitiveWidgetClass, widget_haut, XmNwidth,
                                        static_cast<Dimension>(largeur), XmNheight,
                                        static_cast<Dimension>(hauteur), nullptr);
  // The mouse handler receives the pixmap identifier itself as client data, not this object.
  if (gestionnaire_souris != nullptr)
    XtAddEventHandler(zone_dessin, kMasqueSouris, False, gestionnaire_souris,
                      reinterpret_cast<XtPointer>(pixmap));
  XtAddEventHandler(zone_dessin, ExposureMask, False, WDX_ExposeCadreDessin_, this);
  XtVaSetValues(widget_haut, XmNworkWindow, zone_dessin, nullptr);
}

c_WDX_CadreDessin::~c_WDX_CadreDessin() {
  if (widget_haut == nullptr) return;
  // Read while the widget still exists, because XFreePixmap needs it after the destruction.
  Display* d = XtDisplay(widget_haut);
  if (XtIsWidget(widget_haut)) XtDestroyWidget(widget_haut);
  XFreePixmap(d, pixmap);
}

void c_WDX_CadreDessin::Affiche() const {
  // Before realization there is no window to copy to; the first expose event shows the pixmap
  // later.
  if (!XtIsRealized(zone_dessin)) return;
  XCopyArea(XtDisplay(zone_dessin), pixmap, XtWindow(zone_dessin), contexte_graphique, 0, 0,
            largeur, hauteur, 0, 0);
}

void c_WDX_CadreDessin::TailleEcran(Widget w, int* l, int* h) {
  Screen* ecran = XtScreen(w);
  *l = WidthOfScreen(ecran);
  *h = HeightOfScreen(ecran);
}

void WDX_ExposeCadreDessin_(Widget w, XtPointer client_data, XEvent* evenement, Boolean*) {
  if (evenement->type != Expose) return;
  const auto* cadre = static_cast<const c_WDX_CadreDessin*>(client_data);
  const XExposeEvent& e = evenement->xexpose;
  // Pixmap and window share an origin, so source and destination coordinates are equal.
  XCopyArea(XtDisplay(w), cadre->pixmap, XtWindow(w), cadre->contexte_graphique, e.x, e.y,
            static_cast<unsigned>(e.width), static_cast<unsigned>(e.height), e.x, e.y);
}
