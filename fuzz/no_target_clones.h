// Forced into the decoder sources of the fuzz build only: clang accepts the
// per-CPU clone attribute only on a function's first declaration, and the
// fuzz targets have no use for the fast kernels.
#pragma once
#define target_clones(...) hot
