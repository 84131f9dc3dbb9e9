// Message formatting shared by the list reader (bdl) and the utterance
// reader (bdlMkv).
#pragma once

#include <cstdarg>
#include <cstdio>

#include "speechdata/bdl.h"

namespace bdl_internal {

// Formats a message into msg, cut to BDL_MSG_MAX bytes with its NUL; nothing
// when msg is null. Callers bound long names and values (%.200s) so that a
// cut message keeps its shape.
inline void set_msg(char* msg, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
inline void set_msg(char* msg, const char* fmt, ...) {
  if (!msg) return;
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(msg, BDL_MSG_MAX, fmt, ap);
  va_end(ap);
}

}  // namespace bdl_internal
