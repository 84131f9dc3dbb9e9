// The TCP client against a real loopback listener: connection, exact bytes
// written, refusals and bad addresses with their messages on standard error,
// and no descriptor left open on failure.
#include "bridge/Socket.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include "bridge_support.h"

namespace {

using namespace bridge_test;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

int OpenDescriptors() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (readdir(d) != nullptr) ++n;
  closedir(d);
  return n;
}

TEST(Socket, ConnectSendAndDisconnect) {
  FusionPeer peer;
  CaptureStderr();
  int fd = Connecter("127.0.0.1", peer.port());
  ASSERT_GE(fd, 0);
  std::string m1 = FusionMessage("Head1,speech,10;"), m2 = FusionMessage("Head2,speech,0;");
  Envoyer(fd, m1.data(), 200);
  Envoyer(fd, m2.data(), 200);
  Deconnecter(fd);
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(peer.Finish(), m1 + m2);
  EXPECT_EQ(peer.connexions(), 1);
}

TEST(Socket, PortUsesItsLow16Bits) {
  FusionPeer peer;
  int fd = Connecter("127.0.0.1", 65536 + peer.port());
  ASSERT_GE(fd, 0);
  Envoyer(fd, "abc", 3);
  Deconnecter(fd);
  EXPECT_EQ(peer.Finish(), "abc");
}

TEST(Socket, ConnectionFailures) {
  const int ferme = ClosedPort();
  struct Case {
    const char* name;
    const char* address;
    int port;
    const char* err;
  } cases[] = {
      {"octet above 255", "300.1.2.3", ferme, "Erreur d'addresse IP de serveur\n"},
      {"empty text", "", ferme, "Erreur d'addresse IP de serveur\n"},
      {"no address", nullptr, ferme, "Erreur d'addresse IP de serveur\n"},
      {"three octets", "127.0.1", ferme, "Erreur d'addresse IP de serveur\n"},
      {"trailing text", "127.0.0.1x", ferme, "Erreur d'addresse IP de serveur\n"},
      {"refused", "127.0.0.1", ferme, "Erreur de connexion socket\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int avant = OpenDescriptors();
    CaptureStderr();
    EXPECT_EQ(Connecter(c.address, c.port), -1);
    EXPECT_EQ(GetCapturedStderr(), c.err);
    EXPECT_EQ(OpenDescriptors(), avant);
  }
}

TEST(Socket, FailedSendsAreReported) {
  FusionPeer peer;
  int fd = Connecter("127.0.0.1", peer.port());
  ASSERT_GE(fd, 0);
  struct Case {
    const char* name;
    int fd;
    int length;
  } cases[] = {
      {"bad descriptor", -1, 200},
      {"negative length", fd, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureStderr();
    Envoyer(c.fd, "x", c.length);
    EXPECT_EQ(GetCapturedStderr(), "Erreur: envoi invalide ou incomplet pour socket\n");
  }
  Deconnecter(fd);
  EXPECT_EQ(peer.Finish(), "");
}

// Sends on a connection the server has closed fail with the send message
// instead of ending the process with SIGPIPE.
TEST(Socket, SendsAfterTheServerClosedAreReported) {
  auto ancien = signal(SIGPIPE, SIG_DFL);
  LoopbackListener serveur;
  int fd = Connecter("127.0.0.1", serveur.port());
  ASSERT_GE(fd, 0);
  int c = serveur.Accept();
  ASSERT_GE(c, 0);
  Envoyer(fd, "abc", 3);
  EXPECT_EQ(LoopbackListener::Read(c, 3), "abc");
  close(c);
  // The first send after the close may still be taken by the system; the
  // peer's reset makes the next ones fail.
  CaptureStderr();
  for (int i = 0; i < 5; ++i) {
    Envoyer(fd, "abc", 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::string err = GetCapturedStderr();
  const std::string ligne = "Erreur: envoi invalide ou incomplet pour socket\n";
  EXPECT_GE(err.size(), 3 * ligne.size()) << err;
  for (size_t p = 0; p < err.size(); p += ligne.size())
    EXPECT_EQ(err.compare(p, ligne.size(), ligne), 0) << err;
  CaptureStderr();
  Deconnecter(fd);
  GetCapturedStderr();  // the shutdown of a reset connection may fail
  signal(SIGPIPE, ancien);
}

TEST(Socket, DisconnectFailuresGiveErrno) {
  CaptureStderr();
  Deconnecter(-1);
  EXPECT_EQ(GetCapturedStderr(),
            "Erreur de shutdown de socket\nErrno = 9\nErreur de fermeture de socket\nErrno = 9\n");
}

}  // namespace
