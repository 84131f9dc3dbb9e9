// The speechfusion program as it runs: a private Xvfb, a loopback fusion peer
// that records the bytes it receives, a HOME whose cleanup command records its
// runs, and the exact bytes of standard output and standard error.
#include <gtest/gtest.h>

#include <memory>

#include "bridge_support.h"

// After gtest: Xlib defines macros (None, Bool) that clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "bridge/speechfusion.h"

namespace {

using namespace bridge_test;
using std::string;

// The rule of 60 dashes frames both the startup banner and the closing banner, so every expected
// text takes it from here.
const string kDashes(60, '-');

// Exact standard output of a successful start, up to the connection line; only the port varies.
// The program writes accented letters as single Latin-1 bytes, hence the octal escapes such as
// \351. The resolution is part of the text, so the display must be 640x480.
string StartupText(int port) {
  return kDashes + "\n--- Fusion Orvanta: speech gesture \n" + kDashes +
         "\n[Libere la memoire partagee: Ok]\n"
         "[Initialisation: Resolution de l'ecran: 640x480\n"
         "objets graphiques WDX ok]\n"
         "OK]\n"
         "[Load config: --- Lecture du fichier de config: ./rep_config/pointage.cfg ---\n"
         "--- Fin de lecture du fichier de config ---\n"
         "OK]\n"
         "[D\351but acquisition...OK]\n"
         "[Sortie vers adresse ip: 127.0.0.1 , port: " +
         std::to_string(port) +
         "]\n"
         "[Tentative de connexion...OK]\n";
}

// The wire record that the peer receives per "Head" token.
static_assert(sizeof(MessageFusion) == 200);
// The tests cut the received stream into slices of 200 bytes, which is right only while the record
// holds nothing besides its text bytes.
static_assert(sizeof(MessageFusion::octets) == TAILLE_MESSAGE_FUSION);

// Joins the records in sending order. An empty list gives an empty string, so a case without
// messages requires that the peer received nothing.
string Messages(const std::vector<string>& textes) {
  string s;
  for (const string& t : textes) s += FusionMessage(t);
  return s;
}

// One result line of the recognizer for the decision `dec` (words between the
// quotes), as solution `sol`.
string ResultLine(int sol, const string& dec) {
  // The number is padded on the right to two columns: 1 gives " Sol=1  ;" and 12 gives " Sol=12
  // ;". The blank before the semicolon keeps it out of the Sol token in both cases.
  char buf[64];
  snprintf(buf, sizeof buf, " Sol=%-2d ;", sol);
  // The quotes stick to the first and last words, because the program splits its input at white
  // space. "met la reine" arrives as Dec="met, then la, then reine" with its closing quote, and
  // the expected echoes below depend on this.
  return "File=stdin ; Num=1 ; Flags= ; Name= ;" + string(buf) + " Dec=\"" + dec +
         "\" ; Score=-12   ; Gscore=-4567   ; NbFrames=42  ;\n";
}

// One X server serves the whole suite, while each run of the program gets its own Bridge and its
// own peer or listener, so no decision or connection carries over between runs.
class SpeechfusionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { xvfb_ = std::make_unique<Xvfb>(); }
  static void TearDownTestSuite() { xvfb_.reset(); }
  static const string& display() { return xvfb_->display(); }

  // Runs the program against a fresh peer; returns the status.
  struct Outcome {
    // Raw wait status, to be read through ExitedZero and not compared with 0 as an exit code.
    int status;
    // Standard output after the startup text, or all of it when it is shorter than that text.
    string out;
    string err;
    string received;
    // How often the cleanup command in HOME ran: once when the input ends or acquisition stops,
    // twice after the quit key.
    int cleanups;
  };
  // The peer must exist first, since its port goes into the configuration that the program reads
  // at startup. Run returns after the program has ended, so the bytes and texts collected
  // afterwards are complete.
  static Outcome RunWithPeer(const string& input) {
    FusionPeer peer;
    Bridge b;
    b.WriteConfig(ConfigText(ConfigValues(peer.port())));
    int status = b.Run(display(), input);
    string received = peer.Finish();
    string out = b.Stdout();
    string prefix = StartupText(peer.port());
    EXPECT_EQ(out.substr(0, prefix.size()), prefix);
    // The size test is needed because substr throws when its start lies beyond the end. A program
    // that stopped early then shows as a failed expectation with its whole output, not as an
    // exception.
    return {status, out.size() >= prefix.size() ? out.substr(prefix.size()) : out, b.Stderr(),
            received, b.cleanup_runs()};
  }

  static std::unique_ptr<Xvfb> xvfb_;
};
std::unique_ptr<Xvfb> SpeechfusionTest::xvfb_;

// True only for a normal exit with code 0. A status of -1 means that no status was obtained, so it
// is ruled out before the wait macros look at it; death by a signal also gives false.
bool ExitedZero(int status) {
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(SpeechfusionTest, EmptyInputEndsAfterStartupWithoutSending) {
  Outcome o = RunWithPeer("");
  EXPECT_TRUE(ExitedZero(o.status));
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.received, "");
  EXPECT_EQ(o.cleanups, 1);
}

// Follows the state kept between tokens: a solution may leave a pending code, and a Head token
// sends that code, or 0 if there is none, then clears it. REJET lets the next solution count even
// if its number does not begin with 1.
TEST_F(SpeechfusionTest, TokenLoop) {
  // 304 and 5004 characters, both longer than the 200-byte record.
  const string long_head = "Head" + string(300, 'x');
  const string huge_token = "Head" + string(5000, 'y');
  // The echo limit of 255 includes the 6 characters of "Sol=1-", so 249 of the 600 letters remain
  // and the closing quote is lost.
  const string long_word = string(600, 'w');
  // Closing quotes decide some codes: reine followed by blanche has no quote and gives 12, while
  // reine as the last word carries one and gives 13. The NUL case passes the length 17 explicitly,
  // because a string built from the literal alone would stop at the first NUL.
  struct Case {
    const char* name;
    string input;
    std::vector<string> messages;
    string out;  // after the connection line
  } cases[] = {
      {"roquer gives 10",
       ResultLine(1, "roquer") + "Head3\n",
       {"Head3,speech,10;"},
       "Sol=1-Dec=\"roquer\"[Head3,speech,10;]\n"},
      {"head without decision sends 0",
       "Head9 Head10\n",
       {"Head9,speech,0;", "Head10,speech,0;"},
       ""},
      {"decision is used once",
       ResultLine(1, "pose") + "Head1 Head2\n",
       {"Head1,speech,11;", "Head2,speech,0;"},
       "Sol=1-Dec=\"pose\"[Head1,speech,11;]\n"},
      {"met la reine glued to its quote gives 13",
       ResultLine(1, "met la reine") + "Head1\n",
       {"Head1,speech,13;"},
       "Sol=1-reine\"[Head1,speech,13;]\n"},
      {"met la reine blanche gives 12",
       ResultLine(1, "met la reine blanche") + "Head1\n",
       {"Head1,speech,12;"},
       "Sol=1-reine[Head1,speech,12;]\n"},
      {"met le roi gives 13",
       ResultLine(1, "met le roi") + "Head1\n",
       {"Head1,speech,13;"},
       "Sol=1-le[Head1,speech,13;]\n"},
      {"REJET then Sol=2",
       ResultLine(1, "REJET") + ResultLine(2, "pose") + "Head5\n",
       {"Head5,speech,11;"},
       "Sol=2-Dec=\"pose\"[Head5,speech,11;]\n"},
      {"Sol=2 without REJET is ignored",
       ResultLine(2, "pose") + "Head5\n",
       {"Head5,speech,0;"},
       ""},
      {"REJET is disarmed by the next solution",
       ResultLine(1, "REJET") + ResultLine(1, "rien") + ResultLine(2, "pose") + "Head5\n",
       {"Head5,speech,0;"},
       ""},
      {"solution prefixes",
       ResultLine(12, "pose") + "HeadXYZ " + ResultLine(1, "REJET") + ResultLine(25, "roquer") +
           "Hea Head1\n",
       {"HeadXYZ,speech,11;", "Head1,speech,10;"},
       "Sol=12-Dec=\"pose\"[HeadXYZ,speech,11;]\nSol=25-Dec=\"roquer\"[Head1,speech,10;]\n"},
      {"a later solution without code clears the pending one",
       ResultLine(1, "roquer") + ResultLine(1, "inconnu") + "Head1\n",
       {"Head1,speech,0;"},
       "Sol=1-Dec=\"roquer\""},
      {"percent signs are echoed unchanged",
       ResultLine(1, "met %s%n %d") + "Head1\n",
       {"Head1,speech,13;"},
       "Sol=1-%s%n[Head1,speech,13;]\n"},
      {"Acquisi prefix disconnects",
       "Acquis " + ResultLine(1, "pose") + "Acquisi Head1\n",
       {},
       "Sol=1-Dec=\"pose\"" + kDashes + "\n--- Fin du Controle de la souris\n" + kDashes + "\n"},
      {"token cut by the end of input is not acted upon",
       ResultLine(1, "pose") + "Head1",
       {},
       "Sol=1-Dec=\"pose\""},
      {"end of input inside a solution", "Sol=1 ;", {}, ""},
      {"a NUL byte ends the head token in the line and in the record",
       ResultLine(1, "roquer") + string("Head3\0xyz Head4\0\n", 17),
       {"Head3,speech,10;", "Head4,speech,0;"},
       "Sol=1-Dec=\"roquer\"[Head3,speech,10;]\n"},
      {"head text of 200 bytes or more is cut",
       long_head + " " + huge_token + "\n",
       {long_head + ",speech,0;", huge_token.substr(0, 1023)},
       ""},
      {"long echo is cut to 255 characters",
       ResultLine(1, "met la " + long_word) + "Head1\n",
       {"Head1,speech,13;"},
       ("Sol=1-" + long_word + "\"").substr(0, 255) + "[Head1,speech,13;]\n"},
  };
  // Each case starts a new program, so a pending code or an armed REJET cannot reach the next one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = RunWithPeer(c.input);
    EXPECT_TRUE(ExitedZero(o.status)) << o.status;
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.received, Messages(c.messages));
  }
}

// The fusion server goes away in the middle of the run: the sends on the
// closed connection are reported by the socket layer, the loop goes on and the
// program ends normally on "Acquisition_arretee".
TEST_F(SpeechfusionTest, ServerGoneMidRunReportsLostSendsAndGoesOn) {
  // A bare listener is used here so that the test itself holds the accepted connection and can
  // close it at a chosen moment.
  LoopbackListener serveur;
  Bridge b;
  b.WriteConfig(ConfigText(ConfigValues(serveur.port())));
  b.Start(display());
  int c = serveur.Accept();
  ASSERT_GE(c, 0);
  b.Write(ResultLine(1, "roquer") + "Head1\n");
  // Reading the whole first record before closing proves that the connection worked and leaves no
  // part of that record unread.
  EXPECT_EQ(LoopbackListener::Read(c, 200), FusionMessage("Head1,speech,10;"));
  close(c);
  // Five rounds, each waiting for its echo before the next is written, so the sends happen one
  // after the other. The echo is expected even when the send fails.
  for (int i = 2; i <= 6; ++i) {
    const string head = "Head" + std::to_string(i);
    b.Write(ResultLine(1, "pose") + head + "\n");
    ASSERT_TRUE(b.WaitForStdout("[" + head + ",speech,11;]\n")) << b.Stdout();
  }
  // The loop recognizes this token by its prefix, as in the "Acquisi" case above; the line end
  // completes the token, without which it would not be acted upon.
  b.Write("Acquisition_arretee\n");
  const int status = b.Wait();
  EXPECT_TRUE(ExitedZero(status)) << status;
  const string fin = kDashes + "\n--- Fin du Controle de la souris\n" + kDashes + "\n";
  const string out = b.Stdout();
  ASSERT_GE(out.size(), fin.size());
  EXPECT_EQ(out.substr(out.size() - fin.size()), fin);
  // The first send after the close may still be taken by the system; the
  // server's reset makes the next ones fail.
  const string err = b.Stderr();
  const string ligne = "Erreur: envoi invalide ou incomplet pour socket\n";
  int echecs = 0;
  // Moving on by the length of the line counts each report once; the loop ends when find returns
  // npos.
  for (size_t p = 0; (p = err.find(ligne, p)) != string::npos; p += ligne.size()) ++echecs;
  // Of the five sends after the close, up to two may go unreported.
  EXPECT_GE(echecs, 3) << err;
}

// Runs all the rows through one program. Matching is by whole token, case and accent: "prend"
// alone gives 0 because its token already ends with the quote, and "roquer vite" gives 0 because
// the quote is missing after roquer.
TEST_F(SpeechfusionTest, CommandCodeTable) {
  struct Case {
    const char* decision;  // words of the Dec field
    const char* code;
    // A null pointer means that nothing at all is printed for the row, not even "Sol=1-".
    const char* echoed;  // token echoed after "Sol=1-", when a code is found
  } cases[] = {
      {"tivrak", "1", "Dec=\"tivrak\""},
      {"l\342che", "2", "Dec=\"l\342che\""},
      {"s\351lectionne", "3", "Dec=\"s\351lectionne\""},
      {"fesmo", "4", "Dec=\"fesmo\""},
      {"vosquinel", "5", "Dec=\"vosquinel\""},
      {"\351chec", "6", "Dec=\"\351chec\""},
      {"click", "7", "Dec=\"click\""},
      {"prend la tour", "8", "Dec=\"prend"},
      {"tour blanche", "9", "Dec=\"tour"},
      {"roquer", "10", "Dec=\"roquer\""},
      {"pose", "11", "Dec=\"pose\""},
      {"met la reine noire", "12", "reine"},
      {"met la", "13", "la\""},
      {"O.K. merci", "14", "Dec=\"O.K."},
      {"prend", "0", nullptr},
      {"tour", "0", nullptr},
      {"O.K.", "0", nullptr},
      {"Roquer", "0", nullptr},
      {"roquer vite", "0", nullptr},
      {"REJET", "0", nullptr},
      {"lache", "0", nullptr},
  };
  string input;
  std::vector<string> messages;
  string out;
  int n = 0;
  for (const Case& c : cases) {
    // The running number ties each record to its row: the first row sends Head1 and the 21st sends
    // Head21.
    string head = "Head" + std::to_string(++n);
    input += ResultLine(1, c.decision) + head + "\n";
    string texte = head + ",speech," + c.code + ";";
    messages.push_back(texte);
    // Rows with code 0 still send a record, so only the printed text is conditional.
    if (c.echoed != nullptr) out += "Sol=1-" + string(c.echoed) + "[" + texte + "]\n";
  }
  Outcome o = RunWithPeer(input);
  EXPECT_TRUE(ExitedZero(o.status));
  // This must hold before the loop below: it keeps every slice inside the received bytes. With 21
  // rows, 4200 bytes are expected.
  ASSERT_EQ(o.received.size(), 200 * messages.size());
  for (size_t i = 0; i < messages.size(); ++i) {
    SCOPED_TRACE(cases[i].decision);
    EXPECT_EQ(o.received.substr(200 * i, 200), FusionMessage(messages[i]));
  }
  EXPECT_EQ(o.out, out);
}

// The program exits with 0 in all these failures, so the cases are told apart by the end of the
// output and by standard error.
TEST_F(SpeechfusionTest, ConfigurationAndConnectionFailures) {
  // Nothing listens on this port, so a valid address leads to a refused connection.
  const int ferme = ClosedPort();

  std::vector<string> short_values = ConfigValues(ferme);
  // Dropping the last value leaves 62, one too few.
  short_values.pop_back();
  std::vector<string> bad_octet = ConfigValues(ferme);
  // Entry 1 is the first number of the address, which is why the program reports 300.0.0.1.
  bad_octet[1] = "300";

  const string lecture =
      "[Load config: --- Lecture du fichier de config: ./rep_config/pointage.cfg ---\n";
  const string echec = "[Tentative de connexion...... connection \351chou\351e]\n";
  struct Case {
    const char* name;
    // When false, no configuration is written and the values are not used.
    bool write_config;
    std::vector<string> values;
    string out_tail;
    string err;
  } cases[] = {
      {"missing file: defaults, no address",
       false,
       {},
       "[Load config: !!! ATTENTION : aucun fichier de configuration d'environnement n'a \351t\351 "
       "trouv\351, valeur des param\350tres par d\351faut !!!\nOK]\n[D\351but acquisition...OK]\n"
       "[Sortie vers adresse ip: (null) , port: 0]\n" +
           echec,
       "Erreur d'addresse IP de serveur\n"},
      {"refused connection", true, ConfigValues(ferme),
       lecture +
           "--- Fin de lecture du fichier de config ---\nOK]\n[D\351but acquisition...OK]\n"
           "[Sortie vers adresse ip: 127.0.0.1 , port: " +
           std::to_string(ferme) + "]\n" + echec,
       "Erreur de connexion socket\n"},
      {"octet out of range", true, bad_octet,
       lecture +
           "--- Fin de lecture du fichier de config ---\nOK]\n[D\351but acquisition...OK]\n"
           "[Sortie vers adresse ip: 300.0.0.1 , port: " +
           std::to_string(ferme) + "]\n" + echec,
       "Erreur d'addresse IP de serveur\n"},
      {"62 values", true, short_values,
       lecture +
           "\n!!! Erreur dans le fichier de config pointage.cfg: il manque une valeur !!!\n\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bridge b;
    if (c.write_config) b.WriteConfig(ConfigText(c.values));
    // The input holds a decision and a head, yet no expected tail contains an echo: the program
    // ends before acting on it.
    int status = b.Run(display(), ResultLine(1, "pose") + "Head1\n");
    EXPECT_TRUE(ExitedZero(status));
    string out = b.Stdout();
    ASSERT_GE(out.size(), c.out_tail.size());
    EXPECT_EQ(out.substr(out.size() - c.out_tail.size()), c.out_tail);
    EXPECT_EQ(b.Stderr(), c.err);
  }
}

// The viewable top-level window of the program (application class "WDX"),
// or 0; the toolkit also makes a hidden 1x1 window of that class.
Window FindWindow(Display* d) {
  Window racine = 0, parent = 0, *enfants = nullptr;
  unsigned n = 0;
  Window trouve = 0;
  // Only direct children of the root are listed. On failure there is no list to free.
  if (XQueryTree(d, DefaultRootWindow(d), &racine, &parent, &enfants, &n) == 0) return 0;
  for (unsigned i = 0; i < n && trouve == 0; ++i) {
    XClassHint h{};
    if (XGetClassHint(d, enfants[i], &h) != 0) {
      XWindowAttributes a{};
      // The class is compared first, and the map state then separates the visible window from the
      // hidden one of the same class.
      if (h.res_class != nullptr && string(h.res_class) == "WDX" &&
          XGetWindowAttributes(d, enfants[i], &a) != 0 && a.map_state == IsViewable)
        trouve = enfants[i];
      // XGetClassHint allocates both strings and leaves them to the caller, whether or not the
      // window matches.
      XFree(h.res_name);
      XFree(h.res_class);
    }
  }
  XFree(enfants);
  return trouve;
}

// Closes the connection on every way out of a test, including a failed ASSERT. unique_ptr does not
// call the deleter for a null pointer, so a failed XOpenDisplay is harmless here.
struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Starts the program against `peer` and waits until its window exists.
Window StartAndFindWindow(Bridge& b, FusionPeer& peer, Display* d, const string& display) {
  b.WriteConfig(ConfigText(ConfigValues(peer.port())));
  b.Start(display);
  // Polls every 20 ms for at most 10 seconds, then returns 0, which the callers must check.
  auto fin = Clock::now() + std::chrono::seconds(10);
  Window w = 0;
  while (w == 0 && Clock::now() < fin) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    w = FindWindow(d);
  }
  return w;
}

// Sends a key press without a release.
void SendKey(Display* d, Window w, KeySym k, unsigned state) {
  XEvent e{};
  e.xkey.type = KeyPress;
  e.xkey.display = d;
  e.xkey.window = w;
  e.xkey.root = DefaultRootWindow(d);
  // A keycode names the key and not the character: q and shift q share one keycode and differ only
  // in the state field.
  e.xkey.keycode = XKeysymToKeycode(d, k);
  e.xkey.state = state;
  e.xkey.same_screen = True;
  // With no event mask the event goes to the client that created the window.
  XSendEvent(d, w, False, 0, &e);
  // XSendEvent only queues the request in this client; without the flush it could stay in the
  // buffer while the test waits for the program.
  XFlush(d);
}

TEST_F(SpeechfusionTest, QuitKeyRunsCleanupAndExits) {
  struct Case {
    const char* name;
    KeySym key;
    unsigned state;
  } cases[] = {{"q", XK_q, 0}, {"shift q", XK_q, ShiftMask}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DisplayPtr d(XOpenDisplay(display().c_str()));
    ASSERT_TRUE(d);
    FusionPeer peer;
    Bridge b;
    Window w = StartAndFindWindow(b, peer, d.get(), display());
    ASSERT_NE(w, 0u);
    b.Write(ResultLine(1, "roquer"));
    // Waiting for the echo makes sure that a code is pending before the keys arrive.
    ASSERT_TRUE(b.WaitForStdout("Sol=1-Dec=\"roquer\""));
    SendKey(d.get(), w, XK_a, 0);  // any other key is ignored
    SendKey(d.get(), w, c.key, c.state);
    // Events are handled between tokens: feed tokens until the program quits.
    for (int i = 0; i < 200 && b.Running(); ++i) {
      // The token "x" has no effect of its own. With 200 rounds of 25 ms, the program has about 5
      // seconds to quit.
      b.Write("x\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    int status = b.Wait();
    EXPECT_TRUE(ExitedZero(status));
    string out = b.Stdout();
    // The echo ends without a line break, so the text of the quit path follows it directly.
    const string tail = "Sol=1-Dec=\"roquer\"ok]\n[Libere la memoire partagee: Ok]\n";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    EXPECT_EQ(b.cleanup_runs(), 2);
    // The pending code is dropped on quitting: without a Head token nothing is sent.
    EXPECT_EQ(peer.Finish(), "");
  }
}

// Reads the header of a binary PPM image (comments allowed): its size and
// where its 8-bit RGB pixels begin.
bool ParsePpm(const string& img, int* largeur, int* hauteur, size_t* debut) {
  size_t p = 0;
  // Collects width, height and maximum value, in that order.
  std::vector<long> champs;
  if (img.compare(0, 2, "P6") != 0) return false;
  p = 2;
  while (champs.size() < 3 && p < img.size()) {
    if (img[p] == '#') {
      // Leaves p on the line end, which the increment at the bottom of the loop then skips.
      p = img.find('\n', p);
      if (p == string::npos) return false;
    } else if (isdigit(static_cast<unsigned char>(img[p]))) {
      size_t fin = p;
      while (fin < img.size() && isdigit(static_cast<unsigned char>(img[fin]))) ++fin;
      champs.push_back(std::stol(img.substr(p, fin - p)));
      p = fin;
      // Skips the increment, so p stays on the character just after the number. For "P6\n4
      // 2\n255\n" it ends at 10 and the pixels begin at 11.
      continue;
    }
    ++p;
  }
  // A maximum of 255 means one byte per color; larger values would take two.
  if (champs.size() != 3 || champs[2] != 255) return false;
  *largeur = static_cast<int>(champs[0]);
  *hauteur = static_cast<int>(champs[1]);
  *debut = p + 1;  // one white-space character ends the header
  // The exact size lets the caller index every pixel without further checks: a 4 by 2 image needs
  // 24 bytes after its header.
  return img.size() == *debut + 3 * static_cast<size_t>(*largeur) * static_cast<size_t>(*hauteur);
}

TEST_F(SpeechfusionTest, WindowShowsTheDrawingFrame) {
  DisplayPtr d(XOpenDisplay(display().c_str()));
  ASSERT_TRUE(d);
  FusionPeer peer;
  Bridge b;
  Window w = StartAndFindWindow(b, peer, d.get(), display());
  ASSERT_NE(w, 0u);
  // The frame's pixmap is filled with the default context's foreground
  // (black); the drawing area shows it once its expose events are handled.
  const string xwd = b.dir() / "shot.xwd", ppm = b.dir() / "shot.ppm";
  int largeur = 0, hauteur = 0, x0 = 0, y0 = 0, x1 = -1, y1 = -1;
  long noirs = 0, autres = 0;
  for (int essai = 0; essai < 100; ++essai) {
    // Window events are handled between tokens, so each attempt feeds one to let the program draw.
    b.Write("x\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    char id[32];
    snprintf(id, sizeof id, "0x%lx", w);
    // Either tool failing makes the whole command fail, and the attempt is then repeated.
    string cmd = "xwd -silent -display " + display() + " -id " + id + " -out " + xwd +
                 " 2>/dev/null && convert " + xwd + " " + ppm;
    // The window cannot be read until it is mapped.
    if (system(cmd.c_str()) != 0) continue;
    string img = ReadFile(ppm);
    size_t debut = 0;
    ASSERT_TRUE(ParsePpm(img, &largeur, &hauteur, &debut));
    const unsigned char* px = reinterpret_cast<const unsigned char*>(img.data()) + debut;
    // Starts each capture afresh with an inverted box, so that the first black pixel sets both
    // corners.
    x0 = largeur, y0 = hauteur, x1 = -1, y1 = -1, noirs = 0, autres = 0;
    for (int y = 0; y < hauteur; ++y)
      for (int x = 0; x < largeur; ++x) {
        // Pixels are stored row by row, three bytes each.
        const unsigned char* p = px + 3 * (y * largeur + x);
        if (p[0] == 0 && p[1] == 0 && p[2] == 0) {
          ++noirs;
          x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        } else {
          ++autres;
        }
      }
    if (noirs >= 2500) break;
  }
  // 2500 is 50 times 50. Together with the 50 by 50 bounding box, this exact count proves a solid
  // black square with no black pixel elsewhere. If no capture succeeded, the count is still 0 and
  // the test fails.
  EXPECT_EQ(noirs, 2500);
  EXPECT_EQ(x1 - x0 + 1, 50);
  EXPECT_EQ(y1 - y0 + 1, 50);
  EXPECT_GT(autres, 0);  // the frame around the drawing is not black
  b.Write("Acquisition_arretee\n");
  EXPECT_TRUE(ExitedZero(b.Wait()));
  EXPECT_EQ(b.cleanup_runs(), 1);
}

}  // namespace
