// dspprep: sets the sound device open on standard input to 8000 Hz,
// 16-bit signed little-endian linear samples, one channel.
#include <linux/soundcard.h>
#include <sys/ioctl.h>

#include <cstdio>

#include "audiotools/goodies.h"

int main() {
  if (ioctl(0, SNDCTL_DSP_RESET, 0) < 0) FatalError("Can't reset DSP on descriptor 0");

  int format = AFMT_S16_LE;
  if (ioctl(0, SNDCTL_DSP_SETFMT, &format) < 0) {
    FatalError("Can't set format to AFMT_S16_LE (%d)", AFMT_S16_LE);
  }
  std::fprintf(stderr, "(fmt=%08X)\n", static_cast<unsigned>(format));
  // The values written back are what the device will deliver: any other
  // format or channel count would hand the reader mis-coded or interleaved
  // samples.
  if (format != AFMT_S16_LE) {
    FatalError("Can't set format to %d (%d instead)", AFMT_S16_LE, format);
  }

  int channels = 1;
  if (ioctl(0, SNDCTL_DSP_CHANNELS, &channels) < 0) FatalError("Can't set to mono");
  if (channels != 1) FatalError("Can't set to mono (%d channels instead)", channels);

  constexpr int kRate = 8000;
  int rate = kRate;
  if (ioctl(0, SNDCTL_DSP_SPEED, &rate) < 0 || rate != kRate) {
    FatalError("Can't set rate to %d Hz (%d Hz instead)", kRate, rate);
  }
  std::fputs("(dsp set to 8kHz lin16 mono)\n", stderr);
  return 0;
}
