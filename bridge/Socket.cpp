#include "bridge/Socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

int Connecter(const char* address, int port) {
  int descriptor = socket(AF_INET, SOCK_STREAM, 0);
  if (descriptor < 0) {
    fputs("Erreur d'ouverture de socket\n", stderr);
    return -1;
  }
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<uint16_t>(port & 0xFFFF));
  // inet_pton takes the strict dotted-quad form only: no octet above 255, no
  // shortened or hexadecimal forms.
  if (address == nullptr || inet_pton(AF_INET, address, &server.sin_addr) != 1) {
    fputs("Erreur d'addresse IP de serveur\n", stderr);
    close(descriptor);
    return -1;
  }
  if (connect(descriptor, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) {
    fputs("Erreur de connexion socket\n", stderr);
    close(descriptor);
    return -1;
  }
  return descriptor;
}

void Envoyer(int descriptor, const void* data, int length) {
  // A negative length would become a huge size_t: report it as a failed send.
  // MSG_NOSIGNAL: a connection the server has closed gives an error reported
  // here, not a SIGPIPE that would end the program without a word.
  if (length < 0 || send(descriptor, data, static_cast<size_t>(length), MSG_NOSIGNAL) != length)
    fputs("Erreur: envoi invalide ou incomplet pour socket\n", stderr);
}

void Deconnecter(int descriptor) {
  if (shutdown(descriptor, SHUT_RDWR) != 0) {
    int error = errno;
    fputs("Erreur de shutdown de socket\n", stderr);
    fprintf(stderr, "Errno = %d\n", error);
  }
  if (close(descriptor) != 0) {
    int error = errno;
    fputs("Erreur de fermeture de socket\n", stderr);
    fprintf(stderr, "Errno = %d\n", error);
  }
}
