// dspprep against a stand-in sound device (a preloaded library that answers
// the four requests on descriptor 0 and records them).
#include <gtest/gtest.h>

#include <string>

#include "support/run_process.h"

namespace {

using testsupport::RunOptions;
using testsupport::RunProgram;
using testsupport::TempDir;

const std::string kDspprep = std::string(SPEECH_BIN_DIR) + "/dspprep";

// Builds the whole error block dspprep is expected to print. The parenthesis opened by "(errno="
// is closed inside errpart, so callers pass the number, the parenthesis and the system text
// together: "5) Input/output error" gives "(errno=5) Input/output error".
std::string Fatal(const std::string& msg, const std::string& errpart) {
  return "\n### Erreur: ###\n" + msg + "\n(errno=" + errpart + "\n###############\n";
}

// Settings for one run, as the text of environment variables; the order matters because the cases
// fill it by position: failing request, format, rate, channels.
struct Device {
  std::string fail, fmt, rate, channels;
};

testsupport::RunResult RunOnFakeDevice(const TempDir& dir, const Device& d) {
  RunOptions opt;
  // FAKE_DSP_FAIL is set even when d.fail is empty: the empty string equals none of the request
  // names, so no request fails and the error number 5 stays unused.
  opt.env = {{"LD_PRELOAD", FAKE_DSP_LIB},
             {"ASAN_OPTIONS", "verify_asan_link_order=0"},
             {"FAKE_DSP_LOG", dir.File("log")},
             {"FAKE_DSP_FAIL", d.fail},
             {"FAKE_DSP_ERRNO", "5"}};
  // An empty field must leave its variable unset. The fake device passes a set variable to atoi,
  // so an empty one would be written back as 0 instead of leaving the requested value alone.
  if (!d.fmt.empty()) opt.env.push_back({"FAKE_DSP_FMT", d.fmt});
  if (!d.rate.empty()) opt.env.push_back({"FAKE_DSP_RATE", d.rate});
  if (!d.channels.empty()) opt.env.push_back({"FAKE_DSP_CHANNELS", d.channels});
  // The fake device appends to the log, so each run starts from an empty one.
  testsupport::WriteFile(dir.File("log"), "");
  return RunProgram({kDspprep}, opt, dir);
}

// With no override the device leaves the arguments as they were, so dspprep reads back its own
// values; the format 16 is printed in hexadecimal as 00000010.
TEST(Dspprep, SetsTheDeviceWithFourRequestsInOrder) {
  TempDir dir;
  auto r = RunOnFakeDevice(dir, {});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "(fmt=00000010)\n(dsp set to 8kHz lin16 mono)\n");
  EXPECT_EQ(testsupport::ReadFile(dir.File("log")), "RESET\nSETFMT 16\nCHANNELS 1\nSPEED 8000\n");
}

// The log of each case ends at the request that went wrong, which shows that dspprep sends nothing
// after it. Written-back cases report errno 0, since the request itself succeeded and the value
// alone was refused.
TEST(Dspprep, DriverAnswers) {
  const std::string io = "5) Input/output error";
  struct Case {
    const char* name;
    Device device;
    int status;
    std::string err;
    std::string log;
  } cases[] = {
      {"reset fails",
       {"RESET", "", "", ""},
       1,
       Fatal("Can't reset DSP on descriptor 0", io),
       "RESET\n"},
      {"format fails",
       {"SETFMT", "", "", ""},
       1,
       Fatal("Can't set format to AFMT_S16_LE (16)", io),
       "RESET\nSETFMT 16\n"},
      {"other format written back",
       {"", "8", "", ""},
       1,
       "(fmt=00000008)\n" + Fatal("Can't set format to 16 (8 instead)", "0) Success"),
       "RESET\nSETFMT 16\n"},
      {"big-endian format written back",
       {"", "32", "", ""},
       1,
       "(fmt=00000020)\n" + Fatal("Can't set format to 16 (32 instead)", "0) Success"),
       "RESET\nSETFMT 16\n"},
      {"mono fails",
       {"CHANNELS", "", "", ""},
       1,
       "(fmt=00000010)\n" + Fatal("Can't set to mono", io),
       "RESET\nSETFMT 16\nCHANNELS 1\n"},
      {"two channels written back",
       {"", "", "", "2"},
       1,
       "(fmt=00000010)\n" + Fatal("Can't set to mono (2 channels instead)", "0) Success"),
       "RESET\nSETFMT 16\nCHANNELS 1\n"},
      {"no channel written back",
       {"", "", "", "0"},
       1,
       "(fmt=00000010)\n" + Fatal("Can't set to mono (0 channels instead)", "0) Success"),
       "RESET\nSETFMT 16\nCHANNELS 1\n"},
      {"rate fails",
       {"SPEED", "", "", ""},
       1,
       "(fmt=00000010)\n" + Fatal("Can't set rate to 8000 Hz (8000 Hz instead)", io),
       "RESET\nSETFMT 16\nCHANNELS 1\nSPEED 8000\n"},
      {"other rate written back",
       {"", "", "11025", ""},
       1,
       "(fmt=00000010)\n" + Fatal("Can't set rate to 8000 Hz (11025 Hz instead)", "0) Success"),
       "RESET\nSETFMT 16\nCHANNELS 1\nSPEED 8000\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto r = RunOnFakeDevice(dir, c.device);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(testsupport::ReadFile(dir.File("log")), c.log);
  }
}

// There is no preloaded library here, so the request reaches the kernel, which answers ENOTTY (25)
// for a regular file and for /dev/null alike.
TEST(Dspprep, NotASoundDeviceFailsAtTheReset) {
  TempDir dir;
  testsupport::WriteFile(dir.File("plain"), "not a device");
  for (const std::string& input : {dir.File("plain"), std::string("/dev/null")}) {
    SCOPED_TRACE(input);
    RunOptions opt;
    opt.stdin_path = input;
    auto r = RunProgram({kDspprep}, opt, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              Fatal("Can't reset DSP on descriptor 0", "25) Inappropriate ioctl for device"));
  }
}

}  // namespace
