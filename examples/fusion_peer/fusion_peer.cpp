// fusion_peer: a stand-in for the fusion server, for examples and tests.
//
//   fusion_peer <port file> [seconds]
//
// Listens on 127.0.0.1 on a port of its own choice, writes that port number
// to <port file> (written whole, then renamed into place, so a reader never
// sees half of it), accepts one connection and prints every 200-byte message
// received as "message <n>: <text>" (the text up to its zero byte), one a
// line, flushed at once. It ends when the sender closes the connection, or
// after [seconds] (default 30) without a connection or without data; the exit
// status is 0 when the sender closed, 1 otherwise.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr size_t kMessageSize = 200;

bool WritePortFile(const std::string& path, int port) {
  const std::string tmp = path + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "w");
  if (f == nullptr) return false;
  std::fprintf(f, "%d\n", port);
  if (std::fclose(f) != 0) return false;
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

// Waits at most `ms` for fd to be readable.
bool Readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) > 0;
}

void PrintMessage(int n, const std::string& m) {
  const size_t end = m.find('\0');
  std::printf("message %d: %s\n", n, m.substr(0, end).c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: fusion_peer <port file> [seconds]\n");
    return 2;
  }
  const int waitMs = (argc == 3 ? std::atoi(argv[2]) : 30) * 1000;
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    std::perror("fusion_peer: listen");
    return 1;
  }
  if (!WritePortFile(argv[1], ntohs(a.sin_port))) {
    std::perror("fusion_peer: port file");
    return 1;
  }
  if (!Readable(listener, waitMs)) {
    std::fprintf(stderr, "fusion_peer: no connection\n");
    return 1;
  }
  const int c = accept(listener, nullptr, nullptr);
  close(listener);
  if (c < 0) return 1;
  std::string pending;
  int count = 0;
  for (;;) {
    if (!Readable(c, waitMs)) {
      std::fprintf(stderr, "fusion_peer: no data for %d s\n", waitMs / 1000);
      close(c);
      return 1;
    }
    char buf[4096];
    const ssize_t n = read(c, buf, sizeof buf);
    if (n <= 0) break;
    pending.append(buf, static_cast<size_t>(n));
    while (pending.size() >= kMessageSize) {
      PrintMessage(++count, pending.substr(0, kMessageSize));
      pending.erase(0, kMessageSize);
    }
  }
  close(c);
  if (!pending.empty()) std::printf("incomplete message of %zu bytes\n", pending.size());
  std::printf("connection closed after %d messages\n", count);
  return 0;
}
