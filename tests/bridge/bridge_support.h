// Test support of the bridge: temporary directories, a private Xvfb server, a
// loopback TCP peer that records what it receives, and a runner for the
// speechfusion program.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace bridge_test {

using Clock = std::chrono::steady_clock;

// A fresh directory under /tmp, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    char modele[] = "/tmp/bridge_test_XXXXXX";
    if (mkdtemp(modele) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = modele;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& nom) const { return path_ + "/" + nom; }

 private:
  std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& contents) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream f(path, std::ios::binary);
  f << contents;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Waits for `pid` at most `timeout`; kills it when it is still running.
// Returns the wait status, or -1 after a kill.
inline int WaitFor(pid_t pid, std::chrono::milliseconds timeout) {
  auto fin = Clock::now() + timeout;
  int status = 0;
  while (Clock::now() < fin) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

// A private X server on a display number it picks itself (-displayfd), with
// no TCP listener; it does not reset when its last client leaves. A non-empty
// `chemin_fontes` replaces the server's font path (-fp).
class Xvfb {
 public:
  Xvfb(int largeur = 640, int hauteur = 480, const std::string& chemin_fontes = "") {
    int tube[2];
    if (pipe(tube) != 0) throw std::runtime_error("pipe failed");
    std::string fd = std::to_string(tube[1]);
    std::string ecran = std::to_string(largeur) + "x" + std::to_string(hauteur) + "x24";
    pid_ = fork();
    if (pid_ == 0) {
      close(tube[0]);
      int nul = open("/dev/null", O_RDWR);
      dup2(nul, 0);
      dup2(nul, 1);
      dup2(nul, 2);
      signal(SIGPIPE, SIG_DFL);
      std::vector<const char*> args = {"Xvfb",        "-displayfd", fd.c_str(), "-nolisten",
                                       "tcp",         "-noreset",   "-screen",  "0",
                                       ecran.c_str(), "-nocursor"};
      if (!chemin_fontes.empty()) {
        args.push_back("-fp");
        args.push_back(chemin_fontes.c_str());
      }
      args.push_back(nullptr);
      execvp("Xvfb", const_cast<char* const*>(args.data()));
      _exit(127);
    }
    close(tube[1]);
    std::string numero;
    pollfd p{tube[0], POLLIN, 0};
    auto fin = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < fin && numero.find('\n') == std::string::npos) {
      if (poll(&p, 1, 100) <= 0) continue;
      char c[16];
      ssize_t n = read(tube[0], c, sizeof c);
      if (n <= 0) break;
      numero.append(c, static_cast<size_t>(n));
    }
    close(tube[0]);
    if (numero.find('\n') == std::string::npos) {
      Stop();
      throw std::runtime_error("Xvfb did not start");
    }
    display_ = ":" + numero.substr(0, numero.find('\n'));
  }
  ~Xvfb() { Stop(); }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  const std::string& display() const { return display_; }

 private:
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    WaitFor(pid_, std::chrono::seconds(5));
    pid_ = -1;
  }
  pid_t pid_ = -1;
  std::string display_;
};

// A loopback port that nothing listens on: one is bound, then closed.
inline int ClosedPort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t l = sizeof a;
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &l);
  close(s);
  return ntohs(a.sin_port);
}

// A loopback TCP server standing for the fusion server: accepts connections
// and records every byte received until the peer closes.
class FusionPeer {
 public:
  FusionPeer() {
    ecoute_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    int oui = 1;
    setsockopt(ecoute_, SOL_SOCKET, SO_REUSEADDR, &oui, sizeof oui);
    if (bind(ecoute_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(ecoute_, 4) != 0)
      throw std::runtime_error("cannot listen on loopback");
    socklen_t l = sizeof a;
    getsockname(ecoute_, reinterpret_cast<sockaddr*>(&a), &l);
    port_ = ntohs(a.sin_port);
    fil_ = std::thread([this] { Run(); });
  }
  ~FusionPeer() {
    fin_ = Clock::now();
    Stop();
  }
  FusionPeer(const FusionPeer&) = delete;
  FusionPeer& operator=(const FusionPeer&) = delete;

  int port() const { return port_; }

  // Stops accepting, waits (at most `timeout`) for open connections to close,
  // and returns everything received.
  std::string Finish(std::chrono::milliseconds timeout = std::chrono::seconds(3)) {
    fin_ = Clock::now() + timeout;
    arret_ = true;
    Stop();
    std::lock_guard<std::mutex> l(m_);
    return recu_;
  }
  int connexions() {
    std::lock_guard<std::mutex> l(m_);
    return connexions_;
  }

 private:
  void Stop() {
    arret_ = true;
    if (fil_.joinable()) fil_.join();
    if (ecoute_ >= 0) close(ecoute_);
    ecoute_ = -1;
  }
  void Run() {
    std::vector<int> clients;
    for (;;) {
      // Once stopped: go on while connections are open or waiting to be
      // accepted, up to the deadline.
      bool arret = arret_;
      if (arret && Clock::now() > fin_.load()) break;
      std::vector<pollfd> fds;
      fds.push_back({ecoute_, POLLIN, 0});
      for (int c : clients) fds.push_back({c, POLLIN, 0});
      if (poll(fds.data(), fds.size(), 20) <= 0) {
        if (arret && clients.empty()) break;
        continue;
      }
      if (fds[0].revents & POLLIN) {
        int c = accept(ecoute_, nullptr, nullptr);
        if (c >= 0) {
          clients.push_back(c);
          std::lock_guard<std::mutex> l(m_);
          ++connexions_;
        }
      }
      for (size_t i = 1; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        char buf[4096];
        ssize_t n = read(fds[i].fd, buf, sizeof buf);
        if (n > 0) {
          std::lock_guard<std::mutex> l(m_);
          recu_.append(buf, static_cast<size_t>(n));
        } else {
          close(fds[i].fd);
          clients.erase(std::find(clients.begin(), clients.end(), fds[i].fd));
        }
      }
    }
    for (int c : clients) close(c);
  }

  int ecoute_ = -1;
  int port_ = 0;
  std::thread fil_;
  std::atomic<bool> arret_{false};
  std::atomic<Clock::time_point> fin_{Clock::time_point::max()};
  std::mutex m_;
  std::string recu_;
  int connexions_ = 0;
};

// A loopback listener whose connections the test accepts, reads and closes
// itself: a fusion server that can go away in the middle of a run.
class LoopbackListener {
 public:
  LoopbackListener() {
    ecoute_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(ecoute_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(ecoute_, 4) != 0)
      throw std::runtime_error("cannot listen on loopback");
    socklen_t l = sizeof a;
    getsockname(ecoute_, reinterpret_cast<sockaddr*>(&a), &l);
    port_ = ntohs(a.sin_port);
  }
  ~LoopbackListener() { close(ecoute_); }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  int port() const { return port_; }

  // The next connection, or -1 when none comes within `timeout`.
  int Accept(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    pollfd p{ecoute_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return -1;
    return accept(ecoute_, nullptr, nullptr);
  }
  // Reads exactly n bytes from `fd` (less when it ends or `timeout` passes).
  static std::string Read(int fd, size_t n,
                          std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::string s;
    auto fin = Clock::now() + timeout;
    while (s.size() < n && Clock::now() < fin) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      char buf[512];
      ssize_t r = read(fd, buf, std::min(sizeof buf, n - s.size()));
      if (r <= 0) break;
      s.append(buf, static_cast<size_t>(r));
    }
    return s;
  }

 private:
  int ecoute_ = -1;
  int port_ = 0;
};

// The 200 bytes the bridge sends for the message text `texte`.
inline std::string FusionMessage(const std::string& texte) {
  std::string m(200, '0');
  m.replace(0, std::min<size_t>(texte.size(), 200), texte.substr(0, 200));
  if (texte.size() < 200) m[texte.size()] = '\0';
  return m;
}

// The 63 values of a configuration file whose address is 127.0.0.1:`port`;
// the others are small distinct numbers.
inline std::vector<std::string> ConfigValues(int port) {
  std::vector<std::string> v = {"1", "127", "0", "0", "1", std::to_string(port)};
  for (int i = 7; i <= 63; ++i) v.push_back(std::to_string(i));
  return v;
}

// A configuration file "KEYi = value" per line.
inline std::string ConfigText(const std::vector<std::string>& valeurs) {
  std::string s;
  for (size_t i = 0; i < valeurs.size(); ++i)
    s += "CLE_" + std::to_string(i + 1) + " = " + valeurs[i] + "\n";
  return s;
}

// A working directory, a HOME with a recording cleanup-command stand-in, and
// the program run inside them.
class Bridge {
 public:
  Bridge() {
    WriteFile(dir_ / "home/bin_linux/shmsweep", "#!/bin/sh\necho ran >> \"$HOME/shmsweep.log\"\n");
    chmod((dir_ / "home/bin_linux/shmsweep").c_str(), 0755);
    std::filesystem::create_directories(dir_ / "work");
  }
  ~Bridge() {
    if (pid_ > 0) WaitFor(pid_, std::chrono::milliseconds(0));
    if (entree_ >= 0) close(entree_);
  }

  void WriteConfig(const std::string& texte) {
    WriteFile(dir_ / "work/rep_config/pointage.cfg", texte);
  }
  int cleanup_runs() const {
    std::string s = ReadFile(dir_ / "home/shmsweep.log");
    int n = 0;
    for (size_t p = 0; (p = s.find("ran\n", p)) != std::string::npos; p += 4) ++n;
    return n;
  }

  // Starts the program on `display` with its standard input on a pipe.
  void Start(const std::string& display) {
    std::string prog = std::string(SPEECH_BIN_DIR) + "/speechfusion";
    std::vector<std::string> env;
    bool lsan = false;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string s = *e;
      if (s.rfind("HOME=", 0) == 0 || s.rfind("DISPLAY=", 0) == 0) continue;
      lsan = lsan || s.rfind("LSAN_OPTIONS=", 0) == 0;
      env.push_back(s);
    }
    env.push_back("HOME=" + (dir_ / "home"));
    env.push_back("DISPLAY=" + display);
    if (!lsan)
      env.push_back("LSAN_OPTIONS=suppressions=" + std::string(SPEECH_SOURCE_DIR) +
                    "/tests/lsan.supp");
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string out = dir_ / "stdout", err = dir_ / "stderr", work = dir_ / "work";
    int tube[2];
    if (pipe(tube) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(tube[0], 0);
      close(tube[0]);
      close(tube[1]);
      int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(o, 1);
      dup2(e, 2);
      if (chdir(work.c_str()) != 0) _exit(126);
      signal(SIGPIPE, SIG_DFL);
      char* argv[] = {prog.data(), nullptr};
      execve(prog.c_str(), argv, envp.data());
      _exit(127);
    }
    close(tube[0]);
    entree_ = tube[1];
  }
  // Writes to the program's standard input (a program that has ended makes
  // the write fail quietly).
  void Write(const std::string& texte) {
    if (entree_ < 0) return;
    signal(SIGPIPE, SIG_IGN);
    ssize_t n = write(entree_, texte.data(), texte.size());
    (void)n;
  }
  void CloseInput() {
    if (entree_ >= 0) close(entree_);
    entree_ = -1;
  }
  // Waits for the end of the program; returns the wait status or -1 when it
  // had to be killed.
  int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    CloseInput();
    if (pid_ > 0) {
      status_ = WaitFor(pid_, timeout);
      pid_ = -1;
    }
    return status_;
  }
  // True while the program runs; reaps it when it has ended.
  bool Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == 0) return true;
    status_ = status;
    pid_ = -1;
    return false;
  }
  // Waits until standard output ends with `texte` (or `timeout` passes).
  bool WaitForStdout(const std::string& texte,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    auto fin = Clock::now() + timeout;
    while (Clock::now() < fin) {
      std::string out = Stdout();
      if (out.size() >= texte.size() &&
          out.compare(out.size() - texte.size(), texte.size(), texte) == 0)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Runs the program with `input` on its standard input until it ends.
  int Run(const std::string& display, const std::string& input) {
    Start(display);
    Write(input);
    return Wait();
  }
  std::string Stdout() const { return ReadFile(dir_ / "stdout"); }
  std::string Stderr() const { return ReadFile(dir_ / "stderr"); }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  int status_ = -1;
  int entree_ = -1;
};

}  // namespace bridge_test
