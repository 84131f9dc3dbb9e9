// Test helper: capture what the code under test writes on standard error
// (fd 2, so that writes through stdio and write(2) both show).
#ifndef TESTS_SUPPORT_STDERR_CAPTURE_H
#define TESTS_SUPPORT_STDERR_CAPTURE_H

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

// Sends standard error to a file under a fresh temporary directory while
// alive; Text() stops the capture and gives what was written.
class StderrCapture {
 public:
  StderrCapture() {
    char pattern[] = "/tmp/stderr_capture_XXXXXX";
    if (mkdtemp(pattern) != nullptr) dir_ = pattern;
    path_ = dir_ + "/stderr";
    std::fflush(stderr);
    saved_ = dup(2);
    const int fd = open(path_.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    dup2(fd, 2);
    close(fd);
  }
  ~StderrCapture() {
    Restore();
    std::remove(path_.c_str());
    rmdir(dir_.c_str());
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  std::string Text() {
    Restore();
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
  }
  std::string dir_, path_;
  int saved_ = -1;
};

}  // namespace testsupport

#endif  // TESTS_SUPPORT_STDERR_CAPTURE_H
