// Date text and sound playing. The sender tool is outside the system: the
// command that play builds is run here against a stand-in that records its
// arguments and the bytes it receives.
#include "bridge/sons.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <ctime>
#include <regex>

#include "bridge/internal/sons.h"
#include "bridge_support.h"

namespace {

using namespace bridge_test;

TEST(Sons, DateText) {
  char buffer[256];
  memset(buffer, 'Z', sizeof buffer);
  int n = maintenant(buffer);
  ASSERT_GT(n, 0);
  EXPECT_EQ(static_cast<size_t>(n), strlen(buffer));
  // "%A %e %B %Y - %Hh %Mm %Ss": the tail has a fixed shape in any locale.
  std::smatch m;
  std::string s = buffer;
  ASSERT_TRUE(
      std::regex_search(s, m, std::regex(" ([0-9]{4}) - ([0-9]{2})h ([0-9]{2})m ([0-9]{2})s$")))
      << s;
  time_t t = time(nullptr);
  struct tm local;
  localtime_r(&t, &local);
  EXPECT_EQ(std::stoi(m[1]), local.tm_year + 1900);
  setlocale(LC_TIME, "C");
}

// Runs the command of `nom` with the stand-in in place of the tool.
std::string RunWithStandIn(const TempDir& dir, const std::string& nom) {
  std::string outil = dir / "sockfeed";
  WriteFile(outil,
            "#!/bin/sh\nprintf '%s|' \"$@\" > \"$(dirname \"$0\")/args\"\ncat > \"$(dirname "
            "\"$0\")/recu\"\n");
  chmod(outil.c_str(), 0755);
  std::string commande = sons_commande(nom);
  size_t p = commande.find(kSonsOutil);
  EXPECT_NE(p, std::string::npos);
  commande.replace(p, kSonsOutil.size(), outil);
  std::string complete = "cd '" + dir.path() + "/work' && " + commande;
  EXPECT_EQ(system(complete.c_str()), 0) << commande;
  return ReadFile(dir / "recu");
}

TEST(Sons, CommandPipesTheFileToTheSender) {
  EXPECT_EQ(sons_commande("bip.wav"),
            "cat 'sons/bip.wav' | /reco/dorsel/bin/linux/sockfeed localhost 1799 tcp");
  struct Case {
    const char* name;
    std::string nom;
  } cases[] = {
      {"plain", "bip.wav"},         {"blanks", "mon son.wav"},
      {"single quote", "l'as.wav"}, {"shell characters", "a;b|c&d$(e)`f`\"g\"*?<h>.wav"},
      {"line end", "x\ny.wav"},     {"dash", "-n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / ("work/sons/" + c.nom), "donnees de " + std::string(c.name) + "\n");
    EXPECT_EQ(RunWithStandIn(dir, c.nom), "donnees de " + std::string(c.name) + "\n");
    EXPECT_EQ(ReadFile(dir / "args"), "localhost|1799|tcp|");
    // Nothing but the stand-in's files and the sound appeared.
    size_t n = 0;
    for (auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
      (void)e;
      ++n;
    }
    EXPECT_EQ(n, 6u);  // sockfeed, args, recu, work, work/sons, the sound
  }
}

TEST(Sons, NoCharacterOfTheNameRunsACommand) {
  TempDir dir;
  std::string marque = dir / "pirate";
  std::string noms[] = {"'; touch " + marque + "; '", "x' ; touch " + marque + " #",
                        "$(touch " + marque + ")", "`touch " + marque + "`",
                        "'\\''; touch " + marque + " ;'"};
  std::filesystem::create_directories(dir / "work/sons");
  for (const std::string& nom : noms) {
    SCOPED_TRACE(nom);
    std::string commande =
        "{ cd '" + dir.path() + "/work' && " + sons_commande(nom) + "; } 2>/dev/null";
    int r = system(commande.c_str());
    (void)r;
    EXPECT_FALSE(std::filesystem::exists(marque));
  }
}

TEST(Sons, PlayReturnsTheShellResult) {
  // No sender tool is installed here, nor the file: the pipeline fails and its
  // status comes back.
  if (std::filesystem::exists(std::string(kSonsOutil))) GTEST_SKIP() << "sender tool installed";
  int r = play("absent.wav");
  ASSERT_TRUE(WIFEXITED(r));
  EXPECT_EQ(WEXITSTATUS(r), 127);
}

TEST(Sons, ShellWord) {
  EXPECT_EQ(sons_mot_shell(""), "''");
  EXPECT_EQ(sons_mot_shell("a b"), "'a b'");
  EXPECT_EQ(sons_mot_shell("l'as"), "'l'\\''as'");
}

}  // namespace
