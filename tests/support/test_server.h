// Test helpers: a throw-away certificate authority with a server certificate for
// 127.0.0.1 (made with the openssl tool), and the local server of https_server.py run as
// a child process. Header-only, so any test folder can use it by linking
// kabuk_test_support.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/trust_stand_in.h"

extern char** environ;

namespace kabuk::test {

// Runs a program (looked up in PATH) with arguments, no shell; returns its exit status,
// or -1 when it could not be started. Its output goes to /dev/null.
inline int run_program(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A temporary folder, removed with everything in it at destruction.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kabuk-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& p, const std::string& content) {
  std::ofstream f(p, std::ios::binary);
  f << content;
  if (!f) throw std::runtime_error("cannot write " + p.string());
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// A test CA and a server certificate for the IP address 127.0.0.1 signed by it.
class TestPki {
 public:
  // `name` goes into the certificates' subjects, so that two authorities differ.
  explicit TestPki(const std::string& name = "Kabuk Test") {
    const auto d = dir_.path();
    ca_cert_ = d / "ca.pem";
    server_cert_ = d / "server.pem";
    server_key_ = d / "server.key";
    write_file(d / "server.ext",
               "basicConstraints=critical,CA:FALSE\n"
               "keyUsage=critical,digitalSignature\n"
               "extendedKeyUsage=serverAuth\n"
               "subjectAltName=IP:127.0.0.1\n");
    check(run_program({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                       "ec_paramgen_curve:P-256", "-nodes", "-keyout", (d / "ca.key").string(),
                       "-out", ca_cert_.string(), "-days", "2", "-subj", "/CN=" + name + " CA",
                       "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                       "keyUsage=critical,keyCertSign,cRLSign"}),
          "CA certificate");
    check(run_program({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                       "-nodes", "-keyout", server_key_.string(), "-out",
                       (d / "server.csr").string(), "-subj", "/CN=127.0.0.1"}),
          "server key");
    check(run_program({"openssl", "x509", "-req", "-in", (d / "server.csr").string(), "-CA",
                       ca_cert_.string(), "-CAkey", (d / "ca.key").string(), "-CAcreateserial",
                       "-out", server_cert_.string(), "-days", "2", "-extfile",
                       (d / "server.ext").string()}),
          "server certificate");
  }

  const std::filesystem::path& ca_cert() const { return ca_cert_; }
  const std::filesystem::path& server_cert() const { return server_cert_; }
  const std::filesystem::path& server_key() const { return server_key_; }

 private:
  static void check(int rc, const char* what) {
    if (rc != 0) throw std::runtime_error(std::string("openssl failed to make the ") + what);
  }
  TempDir dir_;
  std::filesystem::path ca_cert_, server_cert_, server_key_;
};

// Sets an environment variable for the lifetime of the object, then restores it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
  }
  // A null value unsets the variable.
  ScopedEnv(const char* name, const char* value)
      : ScopedEnv(name, value ? std::optional<std::string>(value) : std::nullopt) {}
  ~ScopedEnv() {
    if (old_) setenv(name_.c_str(), old_->c_str(), 1);
    else unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// One request as the server saw it.
struct ReceivedRequest {
  std::string method;
  std::string target;  // path and query
  std::string version;  // "HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> headers;

  // The first header of this name (case-insensitive), if any.
  std::optional<std::string> header(const std::string& name) const {
    auto lower = [](std::string s) {
      for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return s;
    };
    for (const auto& [k, v] : headers)
      if (lower(k) == lower(name)) return v;
    return std::nullopt;
  }
};

// The server of https_server.py with a routing table (see that script), on 127.0.0.1.
// With `pki` it serves HTTPS with the PKI's server certificate, without it plain HTTP.
// The child ends by itself after `lifetime_seconds`; the destructor ends it at once.
class TestServer {
 public:
  TestServer(const nlohmann::json& routes, const TestPki* pki, int lifetime_seconds = 120)
      : https_(pki != nullptr) {
    const auto d = dir_.path();
    log_ = d / "requests.log";
    sent_log_ = d / "sent.log";
    write_file(d / "routes.json", routes.dump());
    std::vector<std::string> argv = {"python3", KABUK_TEST_HTTPS_SERVER,
                                     "--routes-file", (d / "routes.json").string(),
                                     "--log", log_.string(),
                                     "--sent-log", sent_log_.string(),
                                     "--lifetime", std::to_string(lifetime_seconds)};
    if (pki) {
      argv.insert(argv.end(), {"--cert", pki->server_cert().string(), "--key",
                               pki->server_key().string()});
    } else {
      argv.push_back("--plain");
    }
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    int rc = posix_spawnp(&pid_, "python3", &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
      close(out[0]);
      pid_ = -1;
      throw std::runtime_error("cannot start the test server");
    }
    std::string line;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) throw std::runtime_error("the test server did not report a port");
  }

  ~TestServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return port_; }
  // "https://127.0.0.1:PORT" (or http) followed by `path`.
  std::string url(const std::string& path) const {
    return std::string(https_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
  }

  // For an "endless" or "stall" route: how many body bytes the server wrote before the
  // client hung up, once the server has finished that answer. Waits for the server to
  // record it; nullopt when the server ended without doing so.
  struct BodySent {
    std::uint64_t bytes = 0;
    // The answer ran its course before the client hung up: the endless body's limit was
    // sent, or the stall's time ran out.
    bool reached_limit = false;
  };
  std::optional<BodySent> body_sent(const std::string& target) const {
    for (;;) {
      std::ifstream f(sent_log_);
      std::string line;
      while (std::getline(f, line)) {
        auto j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_discarded() || j.value("target", "") != target) continue;
        return BodySent{j.value("sent", std::uint64_t{0}), j.value("complete", false)};
      }
      int status = 0;
      if (pid_ <= 0) return std::nullopt;
      const pid_t ended = waitpid(pid_, &status, WNOHANG);
      if (ended != 0) {
        if (ended == pid_) pid_ = -1;  // reaped here: the destructor has nothing to end
        return std::nullopt;
      }
      usleep(10000);
    }
  }

  std::vector<ReceivedRequest> requests() const {
    std::vector<ReceivedRequest> out;
    std::ifstream f(log_);
    std::string line;
    while (std::getline(f, line)) {
      auto j = nlohmann::json::parse(line, nullptr, false);
      if (j.is_discarded()) continue;
      ReceivedRequest r;
      r.method = j.value("method", "");
      r.target = j.value("target", "");
      r.version = j.value("version", "");
      for (const auto& h : j["headers"]) r.headers.emplace_back(h[0], h[1]);
      out.push_back(std::move(r));
    }
    return out;
  }

 private:
  TempDir dir_;
  std::filesystem::path log_;
  std::filesystem::path sent_log_;
  mutable pid_t pid_ = -1;
  int port_ = 0;
  bool https_ = true;
};

// The given CA as the HTTP client's only trust store, for the life of the object; then
// the system's roots again.
class ScopedTestTrust {
 public:
  explicit ScopedTestTrust(const TestPki& pki) { net::set_test_trust_file(pki.ca_cert().string()); }
  ~ScopedTestTrust() { net::set_test_trust_file(std::nullopt); }
  ScopedTestTrust(const ScopedTestTrust&) = delete;
  ScopedTestTrust& operator=(const ScopedTestTrust&) = delete;
};

// No proxy variables and the given CA as the only trust store, for the life of the object.
class IsolatedNetworkEnv {
 public:
  explicit IsolatedNetworkEnv(const TestPki& pki) : trust_(pki) {
    for (const char* name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "ALL_PROXY",
                             "all_proxy", "NO_PROXY", "no_proxy", "REQUEST_METHOD"})
      env_.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
  }

 private:
  ScopedTestTrust trust_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
};

}  // namespace kabuk::test
