/*
 * Builds a Motif row with a title gadget and a value label, and offers two ways to change the
 * value. Afficher goes through the label's resource, so Motif keeps and redraws the text.
 * AfficherVite paints on the label's window with a font list and a graphics context shared by all
 * displays, using a rectangle and text position that Realiser refreshes when window events arrive.
 * The integer and float variants format their number once and pass it to Afficher.
 */
#include "bridge/WDX_Afficheur.h"

#include <Xm/Label.h>
#include <Xm/LabelG.h>
#include <Xm/RowColumn.h>

#include <cstdio>

XmFontList c_WDX_AfficheurString::liste_de_fontes = nullptr;
GC c_WDX_AfficheurString::contexte_graphique = nullptr;

namespace {

// "fixed" comes before "*": every X server has it, while the first font
// that "*" lists may draw nothing for Latin text.
constexpr const char* kFontes[] = {"-adobe-times-bold-r-normal--0-0-0-0-p-0-iso8859-1", "*times*",
                                   "fixed", "*"};
constexpr Dimension kHauteurValeur = 24;
constexpr unsigned long kTousLesComposants = (1UL << (GCLastBit + 1)) - 1;

// The caller owns the returned string and frees it with XmStringFree; a null text gives an empty
// string.
XmString afficheur_chaine(const char* texte) {
  return XmStringCreate(const_cast<char*>(texte != nullptr ? texte : ""),
                        const_cast<char*>(XmSTRING_DEFAULT_CHARSET));
}

// The font and context shared by every display, made once. With no font at
// all the list stays null: labels keep Motif's font and the fast drawing only
// clears its rectangle.
void afficheur_ressources_communes(Display* d) {
  // Tests the context rather than the font list, because the list may stay null for good and the
  // font search would then run again for every display.
  if (c_WDX_AfficheurString::contexte_graphique != nullptr) return;
  XFontStruct* fonte = nullptr;
  for (const char* nom : kFontes) {
    fonte = XLoadQueryFont(d, nom);
    if (fonte != nullptr) break;
  }
  int ecran = DefaultScreen(d);
  GC gc = XCreateGC(d, RootWindow(d, ecran), 0, nullptr);
  // The copy must precede XSetFont below, or the default context's font would overwrite the chosen
  // one.
  XCopyGC(d, DefaultGC(d, ecran), kTousLesComposants, gc);
  if (fonte != nullptr) {
    c_WDX_AfficheurString::liste_de_fontes =
        XmFontListCreate(fonte, const_cast<char*>(XmSTRING_DEFAULT_CHARSET));
    XSetFont(d, gc, fonte->fid);
  }
  c_WDX_AfficheurString::contexte_graphique = gc;
}

// Floor of n / 2, also for a negative n.
int moitie_plancher(int n) { return n >= 0 ? n / 2 : -((-n + 1) / 2); }

}  // namespace

c_WDX_AfficheurString::c_WDX_AfficheurString(Widget parent, const char* t, const char* texte,
                                             unsigned largeur)
    : widget_haut(nullptr),
      titre(nullptr),
      valeur(nullptr),
      display(XtDisplay(parent)),
      rectangle{},
      x_texte(0),
      y_texte(0),
      direction(0),
      alignement(0),
      pixel_avant(0),
      pixel_fond(0) {
  widget_haut = XtVaCreateManagedWidget("AfficheurString", xmRowColumnWidgetClass, parent,
                                        XmNorientation, XmHORIZONTAL, nullptr);
  afficheur_ressources_communes(display);
  titre = XtVaCreateManagedWidget(t != nullptr ? t : "", xmLabelGadgetClass, widget_haut, nullptr);

  XmString chaine = afficheur_chaine(texte);
  Arg args[8];
  Cardinal n = 0;
  if (liste_de_fontes != nullptr) XtSetArg(args[n], XmNfontList, liste_de_fontes), ++n;
  // Keeps the label at its given width when Afficher sets a longer or shorter text. The arguments
  // can fill all eight slots of args, so one more needs a larger array.
  XtSetArg(args[n], XmNrecomputeSize, False), ++n;
  XtSetArg(args[n], XmNwidth, static_cast<Dimension>(largeur)), ++n;
  XtSetArg(args[n], XmNheight, kHauteurValeur), ++n;
  XtSetArg(args[n], XmNlabelType, XmSTRING), ++n;
  XtSetArg(args[n], XmNlabelString, chaine), ++n;
  XtSetArg(args[n], XmNalignment, XmALIGNMENT_BEGINNING), ++n;
  XtSetArg(args[n], XmNstringDirection, XmSTRING_DIRECTION_L_TO_R), ++n;
  valeur = XtCreateManagedWidget(texte != nullptr ? texte : "", xmLabelWidgetClass, widget_haut,
                                 args, n);
  XmStringFree(chaine);

  // The row reports windows created or configured beneath it, the label reports changes to its
  // own. Both registrations hand this object to Realiser, so it must outlive the widgets.
  XtAddEventHandler(widget_haut, SubstructureNotifyMask, False, Realiser, this);
  XtAddEventHandler(valeur, StructureNotifyMask, False, Realiser, this);

  Pixel fond = 0, avant = 0;
  XtVaGetValues(valeur, XmNbackground, &fond, XmNforeground, &avant, nullptr);
  pixel_fond = static_cast<uint32_t>(fond);
  pixel_avant = static_cast<uint32_t>(avant);
  XSetBackground(display, contexte_graphique, pixel_fond);
  XSetForeground(display, contexte_graphique, pixel_avant);
}

c_WDX_AfficheurString::~c_WDX_AfficheurString() {
  if (widget_haut != nullptr && XtIsWidget(widget_haut)) XtDestroyWidget(widget_haut);
}

void c_WDX_AfficheurString::Afficher(const char* texte) {
  XmString chaine = afficheur_chaine(texte);
  XtVaSetValues(valeur, XmNlabelString, chaine, nullptr);
  XmStringFree(chaine);
}

// The label's own text resource stays as it was, so when Motif redraws the label, the text last
// given to Afficher comes back.
void c_WDX_AfficheurString::AfficherVite(const char* texte) {
  // Drawing on a window that does not exist yet would be a fatal X error.
  Window fenetre = XtWindow(valeur);
  if (fenetre == None) return;
  GC gc = contexte_graphique;
  // The context is shared, so another display may have left its own colours in it; the foreground
  // is set before the fill and again before the text.
  XSetForeground(display, gc, pixel_fond);
  XFillRectangle(display, fenetre, gc, rectangle.x, rectangle.y, rectangle.width, rectangle.height);
  XSetForeground(display, gc, pixel_avant);
  if (liste_de_fontes != nullptr) {
    XmString chaine = afficheur_chaine(texte);
    XmStringDraw(display, fenetre, liste_de_fontes, chaine, gc, x_texte, y_texte, rectangle.width,
                 alignement, direction, &rectangle);
    XmStringFree(chaine);
  }
  XSync(display, False);
}

void c_WDX_AfficheurString::Realiser(Widget, XtPointer client_data, XEvent* evenement, Boolean*) {
  if (evenement->type != CreateNotify && evenement->type != ConfigureNotify) return;
  auto* a = static_cast<c_WDX_AfficheurString*>(client_data);
  Dimension marge_gauche = 0, marge_bas = 0, marge_largeur = 0, marge_hauteur = 0;
  Dimension largeur = 0, hauteur = 0;
  XtVaGetValues(a->valeur, XmNmarginLeft, &marge_gauche, XmNmarginBottom, &marge_bas,
                XmNmarginWidth, &marge_largeur, XmNmarginHeight, &marge_hauteur, XmNwidth, &largeur,
                XmNheight, &hauteur, nullptr);
  // 16-bit arithmetic, as the X rectangle holds it.
  a->rectangle.x = static_cast<short>(marge_largeur);
  a->rectangle.y = static_cast<short>(marge_hauteur);
  a->rectangle.width = static_cast<unsigned short>(largeur - 2 * marge_largeur);
  a->rectangle.height = static_cast<unsigned short>(hauteur - 2 * marge_hauteur);
  a->x_texte = static_cast<int16_t>(marge_gauche + marge_largeur);
  // For a height of 24, moitie_plancher(-1) is -1 and the text starts exactly at the top margin; a
  // height of 30 gives 2 + 1, three pixels below it.
  a->y_texte = static_cast<int16_t>(marge_hauteur + moitie_plancher(hauteur - 25) + 1);
}

c_WDX_AfficheurInt32::c_WDX_AfficheurInt32(Widget parent, const char* t, int v)
    : c_WDX_AfficheurString(parent, t, "", 100) {
  char texte[32];
  snprintf(texte, sizeof texte, "%d", v);
  Afficher(texte);
}

c_WDX_AfficheurFloat32::c_WDX_AfficheurFloat32(Widget parent, const char* t, float v)
    : c_WDX_AfficheurString(parent, t, "", 100) {
  char texte[64];
  // The largest float prints 39 digits before the point, so with sign, point and six decimals it
  // needs 47 characters plus the null.
  snprintf(texte, sizeof texte, "%f", static_cast<double>(v));
  Afficher(texte);
}
