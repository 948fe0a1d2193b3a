/*
 * Draws the bridge's invoke key from the operating system and encodes it as hex. getrandom is
 * tried first and /dev/urandom second, and if neither gives the bytes the process ends.
 */
#include "framework/core/invoke_key.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace kabuk::fw {

namespace {

constexpr std::size_t kKeyBytes = 32;
constexpr const char* kNoRandomSource = "the operating system gave no random bytes for the bridge key";
constexpr int kExitCode = 101;

bool fill_from_getrandom(unsigned char* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::getrandom(out + done, size - done, 0);
    if (n < 0) {
      // An interrupted call is retried, and a short fill carries on from where it stopped.
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool fill_from_urandom(unsigned char* out, std::size_t size) {
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd, out + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // End of file or a read error stops the loop, and the size check below then reports failure.
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return done == size;
}

}  // namespace

bool fill_random(unsigned char* out, std::size_t size) {
  return fill_from_getrandom(out, size) || fill_from_urandom(out, size);
}

std::string generate_invoke_key() {
  std::array<unsigned char, kKeyBytes> bytes{};
  if (!fill_random(bytes.data(), bytes.size())) {
    std::fprintf(stderr, "%s\n", kNoRandomSource);
    std::fflush(stderr);
    // _Exit ends the process at once, without running exit handlers or static destructors.
    std::_Exit(kExitCode);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  key.reserve(kKeyBytes * 2);
  for (unsigned char b : bytes) {
    // Each byte becomes two digits, high nibble first, so 0xa5 gives "a5".
    key.push_back(kHex[b >> 4]);
    key.push_back(kHex[b & 0x0f]);
  }
  return key;
}

}  // namespace kabuk::fw
