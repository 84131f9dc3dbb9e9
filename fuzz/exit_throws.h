// Forced into the library sources of the fuzz build only. The model readers
// end the program (status 3) when the default coefficient conversion cannot
// be built; here exit() throws fuzz::ProgramExit instead, so that a fuzz
// target sees the ending, the reader's own objects are released on the way
// out, and fuzzing goes on in the same process.
#pragma once

#include <stdlib.h>

#include <cstdlib>

namespace fuzz {
struct ProgramExit {
  int status;
};
}  // namespace fuzz

[[noreturn]] void fuzz_exit_throwing(int status);
namespace std {
using ::fuzz_exit_throwing;
}
#define exit fuzz_exit_throwing
