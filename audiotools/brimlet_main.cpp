// brimlet: copies standard input to standard output through a ring buffer,
// so that a fast producer (the sound device) is drained whatever the pace of
// the consumer. Usage: brimlet [-v] <bufsize>
#include <fcntl.h>
#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audiotools/goodies.h"
#include "audiotools/smalloc.h"

namespace {

constexpr int kMaxWrite = 4000;  // bytes per write call

struct Ring {
  char* data = nullptr;
  int size = 0;
  int out = 0;  // p1: next byte to write out
  int in = 0;   // p2: where the next bytes read go
  bool full = false;
  bool eof = false;

  bool HasData() const { return in != out || full; }
};

void SetNonBlocking(int fd, bool on) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return;
  fcntl(fd, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK));
}

int ParseSize(const char* arg) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(arg, &end, 10);
  if (end == arg) FatalError("Illegal integer: %s", arg);
  // The size is a 32-bit count: anything beyond it cannot be a ring size.
  if (errno == ERANGE || value > INT_MAX || value < INT_MIN) {
    FatalError("Bufsize out of range: %s", arg);
  }
  const int size = static_cast<int>(value);
  if (size <= 0) FatalError("Bufsize out of range: %d", size);
  return size;
}

void ReadInput(Ring& r, bool verbose) {
  const int room = r.in < r.out ? r.out - r.in : r.size - r.in;
  SetNonBlocking(0, true);
  const ssize_t n = read(0, r.data + r.in, static_cast<size_t>(room));
  SetNonBlocking(0, false);
  if (n <= 0) {
    r.eof = true;
    if (verbose) std::fputs("### EOF MET\n", stderr);
    return;
  }
  r.in = static_cast<int>((r.in + n) % r.size);
  if (r.in == r.out) r.full = true;
}

void WriteOutput(Ring& r, bool verbose) {
  int len = r.out < r.in ? r.in - r.out : r.size - r.out;
  if (len > kMaxWrite) len = kMaxWrite;
  const ssize_t n = write(1, r.data + r.out, static_cast<size_t>(len));
  const int err = errno;
  if (verbose) std::fprintf(stderr, "write(%d) = %d\n", len, static_cast<int>(n));
  if (n <= 0) {
    std::fprintf(stderr, "# Warning - empty selected non-blocking write: %d (errno=%d)\n",
                 static_cast<int>(n), n < 0 ? err : 0);
    // Only a full pipe or an interrupted call is worth another try; a reader
    // that has gone away (or any lasting error) would make the loop spin.
    if (n < 0 && err != EAGAIN && err != EWOULDBLOCK && err != EINTR) {
      errno = err;
      FatalError("Can't write to standard output");
    }
    return;
  }
  r.out = static_cast<int>((r.out + n) % r.size);
  r.full = false;
}

int CopyLoop(Ring& r, bool verbose) {
  for (;;) {
    if (verbose) {
      std::fprintf(stderr, "p1=%d p2=%d full=%d eof=%d\n", r.out, r.in, r.full ? 1 : 0,
                   r.eof ? 1 : 0);
    }
    fd_set rd, wr;
    FD_ZERO(&rd);
    FD_ZERO(&wr);
    if (!r.eof && !r.full) FD_SET(0, &rd);
    if (r.HasData()) FD_SET(1, &wr);
    if (r.eof && !r.HasData()) return 0;
    if (select(2, &rd, &wr, nullptr, nullptr) < 0) {
      if (errno == EINTR) continue;
      FatalError("select failed");
    }
    if (FD_ISSET(0, &rd)) ReadInput(r, verbose);
    if (FD_ISSET(1, &wr)) WriteOutput(r, verbose);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* prog = argv[0];
  bool verbose = false;
  char** args = argv + 1;
  int nargs = argc - 1;
  if (nargs > 0 && std::strcmp(args[0], "-v") == 0) {
    verbose = true;
    ++args;
    --nargs;
  }
  if (nargs != 1) FatalError("Usage: %s [-v] <bufsize>", prog);
  Ring ring;
  ring.size = ParseSize(args[0]);
  ring.data = static_cast<char*>(smalloc(ring.size));
  SetNonBlocking(1, true);
  const int status = CopyLoop(ring, verbose);
  std::free(ring.data);
  return status;
}
