/*
 * Emulates Windows shell services on Linux: temp folder, environment lookup, errno texts, UTF-8
 * checking and repair, Windows argument splitting and starting a detached program. shell_execute
 * builds its argv with split_windows_command_line and words every failure, including an errno a
 * forked child sends back through a pipe, with os_error_text.
 */
#include "framework/system/system.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#if __has_include(<linux/close_range.h>)
#include <linux/close_range.h>
#endif
#include <sys/syscall.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace kabuk::fw::system {
namespace {

constexpr std::string_view kDefaultTempDir = "/tmp";
constexpr std::string_view kOpenVerb = "open";
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";
constexpr std::string_view kOsErrorOpen = " (os error ";

// strerror_r comes in two flavours; take whichever this C library has.
[[maybe_unused]] std::string error_message(int result, const char* buffer) {
  return result == 0 ? std::string(buffer) : std::string("Unknown error");
}
[[maybe_unused]] std::string error_message(const char* result, const char*) { return std::string(result); }

// Length of the well-formed UTF-8 sequence at `p` (n bytes left), or 0 with `bad` set to
// the length of its maximal ill-formed prefix (at least 1).
std::size_t utf8_sequence(const unsigned char* p, std::size_t n, std::size_t& bad) {
  const unsigned char c = p[0];
  // Bytes that cannot lead (80 to C1, F5 and up) fail with bad 1. E2 82 41 fails at k 2, so bad is
  // 2: one replacement covers E2 82 and 41 is read again as its own sequence.
  bad = 1;
  if (c < 0x80) return 1;
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) len = 2;
  else if (c >= 0xE0 && c <= 0xEF) { len = 3; if (c == 0xE0) lo = 0xA0; if (c == 0xED) hi = 0x9F; }
  else if (c >= 0xF0 && c <= 0xF4) { len = 4; if (c == 0xF0) lo = 0x90; if (c == 0xF4) hi = 0x8F; }
  else return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
    // k >= n catches a sequence cut off by the end of the text; the bytes present so far count as
    // the bad prefix.
    if (k >= n || p[k] < min || p[k] > max) {
      bad = k;
      return 0;
    }
  }
  return len;
}

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

// In the started child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void child_fail(int report_fd, int err) {
  ssize_t ignored = ::write(report_fd, &err, sizeof err);
  (void)ignored;
  ::_exit(127);
}

void mark_descriptors_close_on_exec() {
#ifdef SYS_close_range
  // Marks every descriptor from 3 up close-on-exec in one call; when that call fails or is absent,
  // the loop below does it one by one up to sysconf's limit, capped at 65536.
  if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
  long max = ::sysconf(_SC_OPEN_MAX);
  if (max < 0 || max > 65536) max = 65536;
  for (int fd = 3; fd < max; ++fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

}  // namespace

std::filesystem::path temp_dir() {
  const char* value = std::getenv("TMPDIR");
  std::filesystem::path dir = value != nullptr && *value != '\0' ? std::filesystem::path(value)
                                                                 : std::filesystem::path(kDefaultTempDir);
  // A relative TMPDIR such as tmp with current folder /home/u becomes /home/u/tmp; if the current
  // folder cannot be read, the relative path is returned as it is.
  if (dir.is_relative()) {
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    if (!ec) dir = cwd / dir;
  }
  return dir;
}

std::optional<std::string> get_env(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string os_error_text(int code) {
  char buffer[256] = {0};
  std::string text = error_message(::strerror_r(code, buffer, sizeof buffer), buffer);
  text += kOsErrorOpen;
  text += std::to_string(code);
  text += ')';
  return text;
}

bool is_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t i = 0, bad = 0;
  while (i < text.size()) {
    const std::size_t len = utf8_sequence(p + i, text.size() - i, bad);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string to_utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t i = 0, bad = 0;
  while (i < text.size()) {
    const std::size_t len = utf8_sequence(p + i, text.size() - i, bad);
    if (len == 0) {
      out += kReplacementCharacter;
      // Skips only the maximal bad prefix, so the byte after it starts a fresh sequence.
      i += bad;
    } else {
      out.append(text.substr(i, len));
      i += len;
    }
  }
  return out;
}

std::vector<std::string> split_windows_command_line(std::string_view text) {
  std::vector<std::string> args;
  const std::size_t n = text.size();
  std::size_t i = 0;
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  for (;;) {
    while (i < n && blank(text[i])) ++i;
    if (i >= n) break;
    // Empty or blank-only text yields no arguments, but "" yields one empty argument, since an
    // argument is pushed once any non-blank character starts it.
    std::string arg;
    bool quoted = false;
    while (i < n) {
      const char c = text[i];
      if (!quoted && blank(c)) break;
      if (c == '\\') {
        std::size_t j = i;
        while (j < n && text[j] == '\\') ++j;
        const std::size_t count = j - i;
        // Three backslashes then a quote give one backslash and a literal quote; two give one
        // backslash and leave the quote to toggle quoting.
        if (j < n && text[j] == '"') {
          arg.append(count / 2, '\\');
          if (count % 2 == 1) {
            arg += '"';
            i = j + 1;
          } else {
            i = j;  // the quote is special; handled next round
          }
        } else {
          arg.append(count, '\\');
          i = j;
        }
        continue;
      }
      if (c == '"') {
        // Inside quotes "" adds one literal quote and quoting stays on; otherwise a quote only
        // toggles quoting and adds nothing.
        if (quoted && i + 1 < n && text[i + 1] == '"') {
          arg += '"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      arg += c;
      ++i;
    }
    args.push_back(std::move(arg));
  }
  return args;
}

expected<void, std::string> shell_execute(std::string_view verb, const std::string& program,
                                          std::string_view parameters, ShowCommand /*show*/) {
  // An empty verb is taken as open; any other verb fails with EINVAL text, and an empty name or
  // one holding a NUL byte with ENOENT text, before anything is started.
  if (!verb.empty() && verb != kOpenVerb) return unexpected(os_error_text(EINVAL));
  if (program.empty() || program.find('\0') != std::string::npos) return unexpected(os_error_text(ENOENT));

  // Everything the child needs is made before fork: after it only async-signal-safe calls.
  std::vector<std::string> args = split_windows_command_line(parameters);
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int report[2];
  // O_CLOEXEC makes the write end vanish when exec succeeds, so the parent's read below ends with
  // nothing read.
  if (::pipe2(report, O_CLOEXEC) != 0) return unexpected(os_error_text(errno));

  const pid_t child = ::fork();
  if (child < 0) {
    const int err = errno;
    ::close(report[0]);
    ::close(report[1]);
    return unexpected(os_error_text(err));
  }
  if (child == 0) {
    ::close(report[0]);
    if (::setsid() < 0) child_fail(report[1], errno);
    const pid_t grandchild = ::fork();
    if (grandchild < 0) child_fail(report[1], errno);
    // The middle process ends at once; the program is adopted by init, so it leaves no
    // zombie of ours.
    if (grandchild > 0) ::_exit(0);
    // The program must not inherit our blocked signal mask or an ignored SIGPIPE, both of which
    // survive exec.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    const int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd < 0) child_fail(report[1], errno);
    for (int fd = 0; fd <= 2; ++fd)
      if (::dup2(null_fd, fd) < 0) child_fail(report[1], errno);
    // When open returned 0, 1 or 2, that descriptor is now a standard stream and must stay open.
    if (null_fd > 2) ::close(null_fd);
    mark_descriptors_close_on_exec();
    ::execvp(argv[0], argv.data());
    child_fail(report[1], errno);
  }

  ::close(report[1]);
  int status = 0;
  // Waits only for the middle process, which exits right after its fork; retries when a signal
  // interrupts the wait.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // The report pipe closes on a successful exec; otherwise it carries the child's errno.
  int child_errno = 0;
  std::size_t got = 0;
  auto* out = reinterpret_cast<char*>(&child_errno);
  for (;;) {
    const ssize_t n = ::read(report[0], out + got, sizeof child_errno - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
    if (got == sizeof child_errno) break;
  }
  ::close(report[0]);
  // Four bytes mean a step in the child failed and carry its errno; fewer mean the program was
  // started.
  if (got == sizeof child_errno) return unexpected(os_error_text(child_errno));
  return {};
}

}  // namespace kabuk::fw::system
