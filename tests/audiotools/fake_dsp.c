/* Stand-in for an OSS sound device, preloaded into dspprep by the tests.
 * It answers the four set-up requests on descriptor 0 and passes every
 * other call to the C library. Controlled by the environment:
 *   FAKE_DSP_LOG=path    append one line per request: its name and value
 *   FAKE_DSP_FAIL=name   that request (RESET, SETFMT, CHANNELS, SPEED) fails
 *   FAKE_DSP_ERRNO=n     the error number of that failure (default EINVAL)
 *   FAKE_DSP_FMT=n       the format written back by SETFMT
 *   FAKE_DSP_RATE=n      the rate written back by SPEED
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <linux/soundcard.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void log_request(const char* name, int has_value, int value) {
  const char* path = getenv("FAKE_DSP_LOG");
  if (path == NULL) return;
  FILE* f = fopen(path, "a");
  if (f == NULL) return;
  if (has_value)
    fprintf(f, "%s %d\n", name, value);
  else
    fprintf(f, "%s\n", name);
  fclose(f);
}

static int should_fail(const char* name) {
  const char* which = getenv("FAKE_DSP_FAIL");
  if (which == NULL || strcmp(which, name) != 0) return 0;
  const char* e = getenv("FAKE_DSP_ERRNO");
  errno = e != NULL ? atoi(e) : EINVAL;
  return 1;
}

static int answer(const char* name, int* arg, const char* writeback) {
  log_request(name, arg != NULL, arg != NULL ? *arg : 0);
  if (should_fail(name)) return -1;
  const char* w = getenv(writeback);
  if (arg != NULL && w != NULL) *arg = atoi(w);
  return 0;
}

int ioctl(int fd, unsigned long request, ...) {
  va_list ap;
  va_start(ap, request);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  if (fd == 0) {
    switch (request) {
      case SNDCTL_DSP_RESET:
        return answer("RESET", NULL, "");
      case SNDCTL_DSP_SETFMT:
        return answer("SETFMT", (int*)arg, "FAKE_DSP_FMT");
      case SNDCTL_DSP_CHANNELS:
        return answer("CHANNELS", (int*)arg, "FAKE_DSP_CHANNELS");
      case SNDCTL_DSP_SPEED:
        return answer("SPEED", (int*)arg, "FAKE_DSP_RATE");
      default:
        break;
    }
  }
  int (*next)(int, unsigned long, ...) =
      (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
  return next(fd, request, arg);
}
