// The widget wrapper classes on a real X server (a private Xvfb): geometry,
// pixmap contents and copies, handlers, button panels, text displays and the
// widgets each wrapper destroys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "bridge_support.h"

// After gtest: Xlib defines macros (None, Bool) that clash with its names.
#include <X11/Shell.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <Xm/Xm.h>

#include "bridge/WDX_Afficheur.h"
#include "bridge/WDX_CadreDessin.h"
#include "bridge/WDX_Controle.h"

namespace {

using namespace bridge_test;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Errors counted by CompteErreur. Installing that handler matters because Xlib's default one ends
// the process on a protocol error.
int x_erreurs = 0;
int CompteErreur(Display*, XErrorEvent*) {
  ++x_erreurs;
  return 0;
}

// Handles the X events of `ctx` for `ms` milliseconds.
void PumpX(XtAppContext ctx, Display* dpy, int ms) {
  // The time is always used up, even when no event is pending, because events may still be on
  // their way from the server. Each XSync sends the buffered requests and waits for the server to
  // handle them; False keeps the events already queued.
  auto fin = Clock::now() + std::chrono::milliseconds(ms);
  XSync(dpy, False);
  while (Clock::now() < fin) {
    while (XtAppPending(ctx) != 0) XtAppProcessEvent(ctx, XtIMAll);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    XSync(dpy, False);
  }
}

// Pixels of `d` (a window or pixmap) in the rectangle.
std::vector<unsigned long> PixelsOf(Display* dpy, Drawable d, int x, int y, unsigned w,
                                    unsigned h) {
  XImage* img = XGetImage(dpy, d, x, y, w, h, AllPlanes, ZPixmap);
  std::vector<unsigned long> p;
  if (img == nullptr) return p;
  for (unsigned j = 0; j < h; ++j)
    for (unsigned i = 0; i < w; ++i)
      p.push_back(XGetPixel(img, static_cast<int>(i), static_cast<int>(j)));
  XDestroyImage(img);
  return p;
}

size_t Count(const std::vector<unsigned long>& p, unsigned long v) {
  size_t n = 0;
  for (unsigned long x : p) n += x == v;
  return n;
}

// The font name (XLFD, lower case) of the font set in `gc`, "" when none.
std::string FontOf(Display* dpy, GC gc) {
  XGCValues v;
  if (XGetGCValues(dpy, gc, GCFont, &v) == 0) return "";
  // The font is queried by the identifier held in the context. Its FONT property is an atom, and
  // the name of that atom is the XLFD.
  XFontStruct* f = XQueryFont(dpy, v.font);
  if (f == nullptr) return "";
  std::string nom;
  unsigned long atome = 0;
  if (XGetFontProperty(f, XA_FONT, &atome) != 0) {
    char* n = XGetAtomName(dpy, atome);
    if (n != nullptr) nom = n;
    XFree(n);
  }
  // Frees the description alone. XFreeFont would also close the font, which the graphics context
  // still uses.
  XFreeFontInfo(nullptr, f, 1);
  std::transform(nom.begin(), nom.end(), nom.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return nom;
}

// One private server and one display connection serve the whole suite, while every test gets its
// own shell. Wrappers declared in a test body are destroyed before TearDown runs, so they remove
// their widgets while the shell still exists.
class WdxTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    xvfb_ = std::make_unique<Xvfb>();
    XtToolkitInitialize();
    ctx_ = XtCreateApplicationContext();
    int argc = 1;
    char nom[] = "wdxtest";
    char* argv[] = {nom, nullptr};
    dpy_ = XtOpenDisplay(ctx_, xvfb_->display().c_str(), "wdxtest", "WDX", nullptr, 0, &argc, argv);
    ASSERT_NE(dpy_, nullptr);
  }
  static void TearDownTestSuite() { xvfb_.reset(); }

  void SetUp() override {
    shell_ = XtVaAppCreateShell("wdxtest", "WDX", applicationShellWidgetClass, dpy_, nullptr);
  }
  void TearDown() override {
    XtDestroyWidget(shell_);
    // Handles the events left by the destruction so that they do not reach the next test.
    Pump(20);
  }

  static void Pump(int ms) { PumpX(ctx_, dpy_, ms); }
  // Pixels of `d` (a window or pixmap) in the rectangle.
  static std::vector<unsigned long> Pixels(Drawable d, int x, int y, unsigned w, unsigned h) {
    return PixelsOf(dpy_, d, x, y, w, h);
  }

  static std::unique_ptr<Xvfb> xvfb_;
  static XtAppContext ctx_;
  static Display* dpy_;
  Widget shell_ = nullptr;
};
std::unique_ptr<Xvfb> WdxTest::xvfb_;
XtAppContext WdxTest::ctx_ = nullptr;
Display* WdxTest::dpy_ = nullptr;

// Counts its calls in the int that client_data points to; used both for button activations and for
// destroy callbacks.
void Marque(Widget, XtPointer client_data, XtPointer) { *static_cast<int*>(client_data) += 1; }

struct Souris {
  int appels = 0;
  XtPointer donnees = nullptr;
};
// Global because the handler's client data carries the frame's pixmap and so cannot point to a
// record owned by the test.
Souris souris;
void GestionnaireTest(Widget, XtPointer client_data, XEvent*, Boolean*) {
  ++souris.appels;
  souris.donnees = client_data;
}

Dimension Largeur(Widget w) {
  // XtVaGetValues writes through an untyped pointer, so the variable must have the exact type of
  // the resource.
  Dimension l = 0;
  XtVaGetValues(w, XmNwidth, &l, nullptr);
  return l;
}
Dimension Hauteur(Widget w) {
  Dimension h = 0;
  XtVaGetValues(w, XmNheight, &h, nullptr);
  return h;
}

// Motif returns a copy of the label's compound string, and the conversion allocates the plain
// text; both are released here.
std::string TexteLabel(Widget w) {
  XmString s = nullptr;
  XtVaGetValues(w, XmNlabelString, &s, nullptr);
  char* t = nullptr;
  std::string r;
  if (s != nullptr && XmStringGetLtoR(s, const_cast<char*>(XmSTRING_DEFAULT_CHARSET), &t) && t) {
    r = t;
    XtFree(t);
  }
  XmStringFree(s);
  return r;
}

TEST_F(WdxTest, FrameGeometryAndPixmap) {
  c_WDX_CadreDessin cadre(shell_, 50, 50, nullptr);
  EXPECT_STREQ(XtName(cadre.widget_haut), "CadreDessin");
  EXPECT_STREQ(XtName(cadre.zone_dessin), "ZoneDessin");
  EXPECT_TRUE(XtIsSubclass(cadre.zone_dessin, xmPrimitiveWidgetClass));
  // The frame takes 4 pixels in each direction beyond the drawing area: 50 + 4 = 54.
  EXPECT_EQ(Largeur(cadre.widget_haut), 54);
  EXPECT_EQ(Hauteur(cadre.widget_haut), 54);
  EXPECT_EQ(Largeur(cadre.zone_dessin), 50);
  EXPECT_EQ(Hauteur(cadre.zone_dessin), 50);
  Widget travail = nullptr;
  XtVaGetValues(cadre.widget_haut, XmNworkWindow, &travail, nullptr);
  EXPECT_EQ(travail, cadre.zone_dessin);
  // This context is the screen's default one, shared by whatever else uses it, so a change to its
  // foreground is not private to the frame.
  EXPECT_EQ(cadre.contexte_graphique, DefaultGC(dpy_, DefaultScreen(dpy_)));

  Window racine;
  int x, y;
  unsigned l, h, bord, prof;
  ASSERT_TRUE(XGetGeometry(dpy_, cadre.pixmap, &racine, &x, &y, &l, &h, &bord, &prof));
  EXPECT_EQ(l, 50u);
  EXPECT_EQ(h, 50u);
  EXPECT_EQ(prof, static_cast<unsigned>(DefaultDepth(dpy_, DefaultScreen(dpy_))));
  XGCValues v;
  XGetGCValues(dpy_, cadre.contexte_graphique, GCForeground, &v);
  // The new pixmap is filled with the foreground colour: 50 x 50 = 2500 pixels.
  EXPECT_EQ(Count(Pixels(cadre.pixmap, 0, 0, 50, 50), v.foreground), 2500u);

  int largeur = 0, hauteur = 0;
  c_WDX_CadreDessin::TailleEcran(shell_, &largeur, &hauteur);
  EXPECT_EQ(largeur, 640);
  EXPECT_EQ(hauteur, 480);
}

TEST_F(WdxTest, FrameShowsItsPixmap) {
  c_WDX_CadreDessin cadre(shell_, 40, 30, nullptr);
  cadre.Affiche();  // not realised yet: nothing to do
  XtRealizeWidget(shell_);
  Pump(100);
  Window w = XtWindow(cadre.zone_dessin);
  XGCValues v;
  XGetGCValues(dpy_, cadre.contexte_graphique, GCForeground, &v);
  EXPECT_EQ(Count(Pixels(w, 0, 0, 40, 30), v.foreground), 1200u);  // expose handler

  // Draw a white square into the pixmap: Affiche copies it to the window.
  GC gc = XCreateGC(dpy_, cadre.pixmap, 0, nullptr);
  unsigned long blanc = WhitePixel(dpy_, DefaultScreen(dpy_));
  XSetForeground(dpy_, gc, blanc);
  XFillRectangle(dpy_, cadre.pixmap, gc, 5, 5, 10, 10);
  XFreeGC(dpy_, gc);
  // Drawing into the pixmap leaves the window as it was until Affiche copies it.
  EXPECT_EQ(Count(Pixels(w, 0, 0, 40, 30), blanc), 0u);
  cadre.Affiche();
  EXPECT_EQ(Count(Pixels(w, 0, 0, 40, 30), blanc), 100u);

  // Clearing the window sends an expose: the handler restores the pixmap.
  XClearArea(dpy_, w, 0, 0, 0, 0, True);
  Pump(100);
  // 10 x 10 = 100 white pixels come back, and 1200 - 100 = 1100 keep the foreground colour.
  EXPECT_EQ(Count(Pixels(w, 0, 0, 40, 30), blanc), 100u);
  EXPECT_EQ(Count(Pixels(w, 0, 0, 40, 30), v.foreground), 1100u);
}

TEST_F(WdxTest, MouseHandlerGetsThePixmap) {
  souris = {};
  c_WDX_CadreDessin cadre(shell_, 50, 50, GestionnaireTest);
  XtRealizeWidget(shell_);
  Pump(50);
  // Key and button events share their layout up to this point, so the xbutton fields also fill the
  // key press.
  for (int type : {ButtonPress, ButtonRelease, KeyPress}) {
    XEvent e{};
    e.xbutton.type = type;
    e.xbutton.display = dpy_;
    e.xbutton.window = XtWindow(cadre.zone_dessin);
    e.xbutton.button = 1;
    e.xbutton.same_screen = True;
    // With an empty mask the server sends the event to the client that created the window,
    // whatever it selected. The choice between event types is therefore left to the handler's own
    // registration.
    XSendEvent(dpy_, XtWindow(cadre.zone_dessin), False, 0, &e);
  }
  Pump(50);
  EXPECT_EQ(souris.appels, 2);  // the key press is not one of its events
  EXPECT_EQ(souris.donnees, reinterpret_cast<XtPointer>(cadre.pixmap));
}

TEST_F(WdxTest, FrameDestroysItsWidgetsAndPixmap) {
  int detruit = 0;
  auto* cadre = new c_WDX_CadreDessin(shell_, 50, 50, nullptr);
  // The callback tells when the widget really goes. Outside event dispatch Xt destroys at once, so
  // the count can be read as soon as delete returns.
  XtAddCallback(cadre->widget_haut, XmNdestroyCallback, Marque, &detruit);
  Pixmap p = cadre->pixmap;
  c_WDX_Objet* objet = cadre;
  delete objet;  // through the root's virtual destructor
  EXPECT_EQ(detruit, 1);
  // Brings in errors from earlier requests before the counter is reset, so that the query on the
  // old pixmap is the one counted.
  XSync(dpy_, False);
  x_erreurs = 0;
  XErrorHandler ancien = XSetErrorHandler(CompteErreur);
  Window r;
  int x, y;
  unsigned l, h, b, d;
  XGetGeometry(dpy_, p, &r, &x, &y, &l, &h, &b, &d);
  XSync(dpy_, False);
  XSetErrorHandler(ancien);
  EXPECT_EQ(x_erreurs, 1);  // the pixmap is gone
}

// Gives 25 definitions to a panel that keeps 20: the surplus is dropped without a message, and
// nb_boutons and the child list both stop at 20.
TEST_F(WdxTest, ButtonPanel) {
  std::vector<std::string> noms;
  int activations[25] = {};
  std::vector<t_WDX_DefinitionControle> defs;
  // All names are stored before any c_str() is taken. Growing the vector moves the strings, and a
  // short one such as "bouton0" can hold its characters inside the moved object.
  for (int i = 0; i < 25; ++i) noms.push_back("bouton" + std::to_string(i));
  for (int i = 0; i < 25; ++i) defs.push_back({noms[i].c_str(), Marque, &activations[i]});

  CaptureStderr();
  c_WDX_Controle panneau(shell_, 25, defs.data(), 1);
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(panneau.nb_boutons, 20u);
  EXPECT_STREQ(XtName(panneau.widget_haut), "PanneauControle");
  EXPECT_STREQ(XtName(panneau.zone_travail), "PanneauControle");
  unsigned char orientation = 0;
  XtVaGetValues(panneau.zone_travail, XmNorientation, &orientation, nullptr);
  EXPECT_EQ(orientation, XmVERTICAL);
  WidgetList enfants = nullptr;
  Cardinal n = 0;
  XtVaGetValues(panneau.zone_travail, XmNchildren, &enfants, XmNnumChildren, &n, nullptr);
  ASSERT_EQ(n, 20u);
  for (unsigned i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(enfants[i], panneau.boutons[i]);
    EXPECT_EQ(XtName(enfants[i]), noms[i]);
    EXPECT_EQ(TexteLabel(enfants[i]), noms[i]);
    EXPECT_TRUE(XtIsManaged(enfants[i]));
  }
  // Runs the button's callbacks directly, without a mouse event; button 7 must reach its own
  // counter and not its neighbour's.
  XtCallCallbacks(panneau.boutons[7], XmNactivateCallback, nullptr);
  EXPECT_EQ(activations[7], 1);
  EXPECT_EQ(activations[6], 0);

  // The cases run in order on the same panel. Button 3 is disabled, then enabled, and must stay
  // enabled when indices 20 and 25, both past the last valid index 19, are refused with a message.
  struct Case {
    const char* name;
    bool desactive;
    unsigned indice;
    const char* err;
    bool sensible;
  } cases[] = {
      {"disable", true, 3, "", false},
      {"enable", false, 3, "", true},
      {"disable past the end", true, 20,
       "Alerte WDX: desactivation d'un element de WDX_Controle inexistant\n", true},
      {"enable past the end", false, 25,
       "Alerte WDX: reactivation d'un element de WDX_Controle inexistant\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureStderr();
    if (c.desactive)
      panneau.Desactive(c.indice);
    else
      panneau.Reactive(c.indice);
    EXPECT_EQ(GetCapturedStderr(), c.err);
    EXPECT_EQ(XtIsSensitive(panneau.boutons[3]) != 0, c.sensible);
  }
}

// A count of 0 accepts a null definition list: it gives a warning, yet the widgets are still
// created and must be destroyed. The last argument is 0 for horizontal, where the previous test
// passes 1 for vertical.
TEST_F(WdxTest, EmptyAndHorizontalPanels) {
  CaptureStderr();
  auto* vide = new c_WDX_Controle(shell_, 0, nullptr, 0);
  EXPECT_EQ(GetCapturedStderr(), "Alerte WDX: WDX_Controle vide\n");
  EXPECT_EQ(vide->nb_boutons, 0u);
  unsigned char orientation = 0;
  XtVaGetValues(vide->zone_travail, XmNorientation, &orientation, nullptr);
  EXPECT_EQ(orientation, XmHORIZONTAL);
  int detruit = 0;
  XtAddCallback(vide->widget_haut, XmNdestroyCallback, Marque, &detruit);
  delete static_cast<c_WDX_Objet*>(vide);
  EXPECT_EQ(detruit, 1);
}

TEST_F(WdxTest, TextDisplayGeometry) {
  c_WDX_AfficheurString a(shell_, "Titre", "initial", 120);
  EXPECT_STREQ(XtName(a.widget_haut), "AfficheurString");
  EXPECT_STREQ(XtName(a.titre), "Titre");
  EXPECT_EQ(TexteLabel(a.titre), "Titre");
  EXPECT_STREQ(XtName(a.valeur), "initial");
  EXPECT_EQ(TexteLabel(a.valeur), "initial");
  EXPECT_EQ(Largeur(a.valeur), 120);
  EXPECT_EQ(Hauteur(a.valeur), 24);
  // The context and the font list are static members, shared by all text displays of the process.
  EXPECT_NE(c_WDX_AfficheurString::contexte_graphique, nullptr);
  EXPECT_NE(c_WDX_AfficheurString::liste_de_fontes, nullptr);
  Pixel fond = 0, avant = 0;
  XtVaGetValues(a.valeur, XmNbackground, &fond, XmNforeground, &avant, nullptr);
  EXPECT_EQ(a.pixel_fond, fond);
  EXPECT_EQ(a.pixel_avant, avant);
  EXPECT_EQ(a.direction, 0);
  EXPECT_EQ(a.alignement, 0);

  // Other events leave the geometry alone.
  XEvent e{};
  e.type = Expose;
  // Calls the handler directly with an event it must ignore; the rectangle keeps its zero width
  // until the widget is realised.
  c_WDX_AfficheurString::Realiser(a.valeur, &a, &e, nullptr);
  EXPECT_EQ(a.rectangle.width, 0);

  XtRealizeWidget(shell_);
  Pump(100);
  Dimension mw = 0, mh = 0, ml = 0;
  XtVaGetValues(a.valeur, XmNmarginWidth, &mw, XmNmarginHeight, &mh, XmNmarginLeft, &ml, nullptr);
  // The numbers below are worked out from margins of 2, so the test stops here if they differ.
  ASSERT_EQ(mw, 2);
  ASSERT_EQ(mh, 2);
  EXPECT_EQ(a.rectangle.x, 2);
  EXPECT_EQ(a.rectangle.y, 2);
  // A margin of 2 is taken off each side, hence 4 less in width and 24 - 4 = 20 in height.
  EXPECT_EQ(a.rectangle.width, Largeur(a.valeur) - 4);
  EXPECT_EQ(a.rectangle.height, 20);
  EXPECT_EQ(a.x_texte, ml + 2);
  // The half of -1 must be rounded down to -1, giving 2 - 1 + 1 = 2; rounding toward zero would
  // give 3.
  EXPECT_EQ(a.y_texte, 2);  // 2 + floor((24 - 25) / 2) + 1
}

TEST_F(WdxTest, TextDisplayShowsTexts) {
  c_WDX_AfficheurString a(shell_, "Titre", "", 150);
  c_WDX_AfficheurInt32 i(shell_, "Entier", -42);
  c_WDX_AfficheurFloat32 f(shell_, "Reel", 3.5f);
  EXPECT_EQ(TexteLabel(i.valeur), "-42");
  EXPECT_EQ(TexteLabel(f.valeur), "3.500000");
  EXPECT_EQ(Largeur(i.valeur), 100);
  EXPECT_EQ(i.contexte_graphique, a.contexte_graphique);  // shared
  c_WDX_AfficheurString* base = &i;
  // The percent sign must come out unchanged, which shows that the text is not taken as a format.
  // The call goes through the base class to cover the integer display as well.
  base->Afficher("100%s");
  EXPECT_EQ(TexteLabel(i.valeur), "100%s");

  a.AfficherVite("rien");  // not realised: no window to draw on, no X error
  XtRealizeWidget(shell_);
  Pump(100);
  Window w = XtWindow(a.valeur);
  const XRectangle& r = a.rectangle;
  a.AfficherVite("MMMMMM");
  std::vector<unsigned long> p = Pixels(w, r.x, r.y, r.width, r.height);
  // The exact number of pixels depends on the glyphs, so a low threshold is enough to tell drawn
  // text from an empty rectangle.
  EXPECT_GT(Count(p, a.pixel_avant), 20u);  // the text is drawn
  EXPECT_EQ(TexteLabel(a.valeur), "");      // without touching the resource
  a.AfficherVite("");
  p = Pixels(w, r.x, r.y, r.width, r.height);
  EXPECT_EQ(Count(p, a.pixel_avant), 0u);  // the rectangle is cleared
  EXPECT_EQ(Count(p, a.pixel_fond), p.size());
}

TEST_F(WdxTest, TextDisplayUsesTimesBold) {
  c_WDX_AfficheurString a(shell_, "Titre", "", 150);
  std::string fonte = FontOf(dpy_, a.contexte_graphique);
  // rfind with position 0 can match at the start alone, so this is a prefix test; FontOf has
  // already put the name in lower case.
  EXPECT_EQ(fonte.rfind("-adobe-times-bold-r-normal-", 0), 0u) << fonte;
}

// A text display on a server whose font path holds only the base fonts, in a
// child process (the shared font and context are made once per process).
// Returns 0 when the text is drawn in "fixed", else the check that failed.
int TextOnBaseFontsOnly() {
  Xvfb xvfb(640, 480, "/usr/share/fonts/X11/misc");
  // After the fork the child holds the parent's values, which may belong to the parent's display.
  // Clearing both makes the constructor build them again on this server.
  c_WDX_AfficheurString::liste_de_fontes = nullptr;
  c_WDX_AfficheurString::contexte_graphique = nullptr;
  XtToolkitInitialize();
  XtAppContext ctx = XtCreateApplicationContext();
  int argc = 1;
  char nom[] = "wdxtest";
  char* argv[] = {nom, nullptr};
  Display* dpy =
      XtOpenDisplay(ctx, xvfb.display().c_str(), "wdxtest", "WDX", nullptr, 0, &argc, argv);
  if (dpy == nullptr) return 10;
  Widget shell = XtVaAppCreateShell("wdxtest", "WDX", applicationShellWidgetClass, dpy, nullptr);
  c_WDX_AfficheurString a(shell, "Titre", "", 150);
  if (a.liste_de_fontes == nullptr) return 11;
  if (FontOf(dpy, a.contexte_graphique).rfind("-misc-fixed-", 0) != 0) return 12;
  XtRealizeWidget(shell);
  PumpX(ctx, dpy, 100);
  const XRectangle& r = a.rectangle;
  a.AfficherVite("MMMMMM");
  if (Count(PixelsOf(dpy, XtWindow(a.valeur), r.x, r.y, r.width, r.height), a.pixel_avant) <= 20)
    return 13;
  return 0;
}

TEST(WdxFontTest, TextDisplayDrawsWithTheBaseFontsOnly) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // _exit ends the child here, so it neither goes on with the remaining tests nor runs the
  // parent's exit handlers.
  if (pid == 0) _exit(TextOnBaseFontsOnly());
  int status = WaitFor(pid, std::chrono::seconds(30));
  ASSERT_TRUE(WIFEXITED(status)) << status;
  // 10 no display, 11 no font list, 12 not "fixed", 13 no text drawn.
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(WdxTest, TextDisplayDestroysItsWidgets) {
  int detruit = 0;
  c_WDX_Objet* o = new c_WDX_AfficheurFloat32(shell_, "Reel", 1.0f);
  // The object is held as the root type, so it is cast to the text display class to reach
  // widget_haut; the deletion below still goes through the root.
  XtAddCallback(static_cast<c_WDX_AfficheurString*>(o)->widget_haut, XmNdestroyCallback, Marque,
                &detruit);
  delete o;
  EXPECT_EQ(detruit, 1);
}

}  // namespace
