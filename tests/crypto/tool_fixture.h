// Test helpers: a temporary folder, files, and running the real tools (minisign, zip,
// python3, base64) that make the fixtures.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kabuk::fixture {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kabuk-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

struct CommandResult {
  int exit_code = -1;
  std::string output;  // standard output
};

// Runs `command` through /bin/sh (standard input from /dev/null) and collects its output.
inline CommandResult run(const std::string& command) {
  CommandResult r;
  FILE* p = ::popen((command + " </dev/null").c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  const int status = ::pclose(p);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::filesystem::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// The system's python3 when there is one (it starts quickly), else the first on PATH.
inline std::string python3() { return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

inline std::vector<std::uint8_t> bytes_of(const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); }

// Base64 of a file's whole text, made by coreutils, as the updater receives keys and
// signatures.
inline std::string base64_of_file(const std::filesystem::path& p) {
  auto r = run("base64 -w0 " + shell_quote(p.string()));
  EXPECT_EQ(r.exit_code, 0);
  return r.output;
}

// A minisign key pair made by the minisign tool, without a password.
struct MinisignKey {
  std::filesystem::path public_key;
  std::filesystem::path secret_key;
  std::string public_key_base64() const { return base64_of_file(public_key); }
};

inline MinisignKey make_minisign_key(const TempFolder& dir, const std::string& name) {
  MinisignKey k{dir / (name + ".pub"), dir / (name + ".key")};
  auto r = run("minisign -G -W -p " + shell_quote(k.public_key.string()) + " -s " +
               shell_quote(k.secret_key.string()) + " >/dev/null 2>&1");
  EXPECT_EQ(r.exit_code, 0) << "minisign -G failed";
  return k;
}

// Signs `file` into `file`.minisig; `legacy` makes the signature over the payload itself.
inline std::filesystem::path minisign_sign(const MinisignKey& key, const std::filesystem::path& file, bool legacy,
                                           const std::string& trusted_comment = "") {
  std::string cmd = "minisign -S -s " + shell_quote(key.secret_key.string()) + " -m " + shell_quote(file.string());
  if (legacy) cmd += " -l";
  if (!trusted_comment.empty()) cmd += " -t " + shell_quote(trusted_comment);
  auto r = run(cmd + " >/dev/null 2>&1");
  EXPECT_EQ(r.exit_code, 0) << "minisign -S failed";
  return std::filesystem::path(file.string() + ".minisig");
}

}  // namespace kabuk::fixture
