// Peak memory of downloading and verifying a large payload, as the updater does it: the
// body read part by part into one buffer, then the signature checked over it.
// Prints figures; asserts nothing. Usage: download_memory [MEGABYTES]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

#include "crypto/minisign.h"
#include "framework/plugins/updater/install.h"
#include "support/base64_encode.h"
#include "support/test_server.h"

namespace {

// ru_maxrss is the highest resident set size the process has reached so far, in KiB on Linux. It
// never falls, so the difference between two readings is how much the peak grew in between.
long peak_rss_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

std::string b64_file(const std::filesystem::path& p) { return kabuk::test::base64_encode(kabuk::test::read_file(p)); }

}  // namespace

int main(int argc, char** argv) {
  // A missing argument gives 200 MiB. Text that is not a number parses to 0, which leaves only the
  // two-byte "MZ" start in the file.
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
  kabuk::test::TempDir dir;
  const auto payload_path = dir.path() / "payload.exe";
  {
    std::ofstream f(payload_path, std::ios::binary);
    // The fixed seed writes the same payload on every run. The block is 1 << 17 words of 8 bytes,
    // so each pass adds at most 1 MiB.
    std::mt19937_64 rng(7);
    std::vector<std::uint64_t> block(1 << 17);
    f.write("MZ", 2);
    for (std::size_t written = 2; written < mib << 20;) {
      for (auto& w : block) w = rng();
      // The last write is cut to what remains. For 200 MiB (209715200 bytes), the "MZ" start makes
      // the final chunk 1048574 bytes, which lands exactly on the total.
      std::size_t n = std::min<std::size_t>(block.size() * 8, (mib << 20) - written);
      f.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
      written += n;
    }
  }
  // Makes a password-less key pair in the temporary folder and signs the payload, producing
  // payload.exe.minisig beside it. Failure of either step, or a missing tool, stops the run with
  // status 2.
  std::string cmd = "cd '" + dir.path().string() +
                    "' && minisign -G -W -f -p k.pub -s k.key >/dev/null 2>&1 && minisign -S -s k.key -m payload.exe >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "download_memory: minisign is needed\n");
    return 2;
  }
  kabuk::test::TestServer server(
      {{"/payload.exe", {{"status", 200}, {"body_file", payload_path.string()}}}}, nullptr, 300);

  kabuk::fw::updater::UpdateRecord record;
  record.download_url = server.url("/payload.exe");
  // The key and signature files are carried in base64, the form the record's fields hold.
  record.pubkey = b64_file(dir.path() / "k.pub");
  record.signature = b64_file(dir.path() / "payload.exe.minisig");
  record.user_agent = "kabuk-updater/0.4.0";

  // This reading is taken after the payload file is written, so the file-writing buffer is already
  // counted in "before".
  const long before = peak_rss_kib();
  const auto t0 = std::chrono::steady_clock::now();
  std::size_t parts = 0;
  // The progress callback only counts how many parts the body arrived in. The second callback does
  // nothing.
  auto body = kabuk::fw::updater::download_payload(record, [&](std::size_t, std::optional<std::uint64_t>) { ++parts; }, [] {});
  if (!body) {
    std::fprintf(stderr, "download_memory: %s\n", body.error().c_str());
    return 1;
  }
  const auto t1 = std::chrono::steady_clock::now();
  auto ok = kabuk::crypto::minisign::verify(*body, record.pubkey, record.signature);
  const auto t2 = std::chrono::steady_clock::now();
  const long after = peak_rss_kib();
  auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
  std::printf("payload            %zu MiB (%zu parts)\n", mib, parts);
  std::printf("download           %.0f ms\n", ms(t0, t1));
  std::printf("verify (prehashed) %.0f ms, %s\n", ms(t1, t2), ok ? "verified" : ok.error().c_str());
  // Growth of the peak per payload MiB. For example, 10 MiB before and 420 MiB after for 200 MiB
  // prints 2.05 x.
  std::printf("peak RSS           %.1f MiB before, %.1f MiB after (%.2f x the payload)\n", before / 1024.0,
              after / 1024.0, (after - before) / 1024.0 / static_cast<double>(mib));
  // The exit status is 0 only when the signature verifies.
  return ok ? 0 : 1;
}
