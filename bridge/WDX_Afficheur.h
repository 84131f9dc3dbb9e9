// Titled text displays: a work area holding a title label gadget and a value
// label, with integer and float variants. AfficherVite draws straight on the
// label's window for frequent updates.
#pragma once

#include <X11/Intrinsic.h>
#include <Xm/Xm.h>

#include <cstdint>

#include "bridge/WDX_Objet.h"

class c_WDX_AfficheurString : public c_WDX_Objet {
 public:
  // Builds the display under `parent`: title `titre`, initial text `texte`,
  // value label `largeur` pixels wide and 24 high.
  c_WDX_AfficheurString(Widget parent, const char* titre, const char* texte, unsigned largeur);
  ~c_WDX_AfficheurString() override;

  // Shows `texte` through the value label's "labelString" resource.
  virtual void Afficher(const char* texte);
  // Draws `texte` directly on the value label's window, clipped to its inner
  // rectangle, and waits until the server has drawn it.
  virtual void AfficherVite(const char* texte);

  // Event handler of the work area (substructure notify) and of the value
  // label (structure notify): keeps the geometry of the fast drawing up to date
  // on create-notify and configure-notify events.
  static void Realiser(Widget w, XtPointer client_data, XEvent* evenement, Boolean* continuer);

  Widget widget_haut;  // the work area "AfficheurString" (owned)
  Widget titre;        // title label gadget
  Widget valeur;       // value label
  Display* display;
  XRectangle rectangle;  // clip rectangle of the fast drawing
  int16_t x_texte;       // text position of the fast drawing
  int16_t y_texte;
  unsigned char direction;   // 0: left to right
  unsigned char alignement;  // 0: beginning
  uint32_t pixel_avant;      // foreground of the value label
  uint32_t pixel_fond;       // background of the value label

  // Created by the first display of the program, shared, never freed.
  static XmFontList liste_de_fontes;
  static GC contexte_graphique;
};

class c_WDX_AfficheurInt32 : public c_WDX_AfficheurString {
 public:
  // A display 100 pixels wide showing `valeur` in decimal ("%d").
  c_WDX_AfficheurInt32(Widget parent, const char* titre, int valeur);
  ~c_WDX_AfficheurInt32() override = default;
};

class c_WDX_AfficheurFloat32 : public c_WDX_AfficheurString {
 public:
  // A display 100 pixels wide showing `valeur` with six decimals ("%f").
  c_WDX_AfficheurFloat32(Widget parent, const char* titre, float valeur);
  ~c_WDX_AfficheurFloat32() override = default;
};
