// A fresh temporary directory under /tmp for the file tests, removed with
// everything in it when the object goes.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace speechdata_test {

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/speechdata_test_XXXXXX";
    const char* made = mkdtemp(tmpl);
    if (made != nullptr) path_ = made;
  }
  ~TempDir() {
    if (!path_.empty()) std::filesystem::remove_all(path_);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // Path of name inside the directory.
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // False when the directory could not be made.
  bool ok() const { return !path_.empty(); }

 private:
  std::string path_;
};

}  // namespace speechdata_test
