// Shared pieces of the fuzz targets: a scratch file per process (the readers
// take paths), and the exit() that the library sources of the fuzz build call
// (exit_throws.h). Include it in exactly one file of each fuzz target.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/exit_throws.h"

namespace fuzz {

// A fresh directory under /dev/shm (or /tmp) for this process, removed with
// its files when the process ends normally.
inline const char* scratchDir() {
  static char dir[64];
  if (dir[0] == '\0') {
    std::snprintf(dir, sizeof dir, "%s/speech_fuzz_XXXXXX",
                  access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    if (mkdtemp(dir) == nullptr) std::abort();
    atexit([] {
      char cmd[96];
      std::snprintf(cmd, sizeof cmd, "rm -rf '%s'", dir);
      if (std::system(cmd) != 0) {
      }
    });
  }
  return dir;
}

// Path of a scratch file in the process's directory.
inline std::string scratchPath(const char* name) { return std::string(scratchDir()) + "/" + name; }

// Writes the bytes to path (created or truncated); aborts when it cannot.
inline void writeFile(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size != 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  if (std::fclose(f) != 0) std::abort();
}

// Names under `dir` that all lead to its data file d.f10, one per extension
// that the utterance reader's source kinds look at, so that a list can name
// the same bytes as raw, PRL or sample data.
inline void linkDataAliases(const std::string& dir) {
  for (const char* alias : {"d.raw", "d.c10", "d.a08", "d.u08", "d.lin", "d.w08", "d.x", "d"})
    if (symlink((dir + "/d.f10").c_str(), (dir + "/" + alias).c_str()) != 0) std::abort();
}

// Byte-order detection of the GKX and GKZ readers on the first 64 bytes:
// the header word H4 as the reader will take it, or -1 when there is no
// complete header.
inline int64_t modelHeaderH4(const uint8_t* data, size_t size) {
  if (size < 64) return -1;
  int32_t h[16];
  std::memcpy(h, data, 64);
  auto rev = [](int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    u = (u >> 24) | ((u >> 8) & 0xff00u) | ((u << 8) & 0xff0000u) | (u << 24);
    return static_cast<int32_t>(u);
  };
  if (h[4] > 255 && rev(h[0]) <= 255) return rev(h[4]);
  return h[4];
}

}  // namespace fuzz

// exit() of the library sources (see exit_throws.h).
[[noreturn]] void fuzz_exit_throwing(int status) { throw fuzz::ProgramExit{status}; }
