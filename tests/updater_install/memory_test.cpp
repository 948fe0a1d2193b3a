// Peak memory of download-and-install for a 200 MB payload: the body is read into one
// buffer, sized from the Content-Length, and verified in place, so the peak stays near the
// payload's size. Prints the figures, and bounds the growth over the payload. Measured: 5 or
// 6 MiB as built; 46 to 103 MiB in eight runs with a buffer that grows as the parts arrive
// instead, as its doubling copies it.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <fstream>

#include "../crypto/tool_fixture.h"
#include "crypto/minisign.h"
#include "install_fixture.h"
#include "support/test_server.h"

namespace kabuk::fw::updater {
namespace {

namespace fs = std::filesystem;
using fixture::TempFolder;
using test_support::HandOffRecorder;
using test_support::make_record;

constexpr std::size_t kPayloadSize = 200u * 1024 * 1024;
// What the process may grow by beyond the payload itself, with room for the allocator and
// the transport's buffers; under the address sanitizer, also its shadow of the heap, a byte
// for every eight.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kShadowMiB = static_cast<long>(kPayloadSize >> 20) / 8;
#else
constexpr long kShadowMiB = 0;
#endif
constexpr long kMostGrowthMiB = 40 + kShadowMiB;

long peak_rss_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;  // KiB on Linux
}

TEST(PeakMemory, DownloadAndInstallOf200MegabytePayload) {
  TempFolder files, tmp;
  const fs::path payload = files / "big.exe";
  {
    std::ofstream out(payload, std::ios::binary);
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + i / 977);
    block[0] = 'M';
    block[1] = 'Z';
    for (std::size_t written = 0; written < kPayloadSize; written += block.size()) {
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
      block[2] = static_cast<char>(written >> 20);
    }
  }
  const auto key = fixture::make_minisign_key(files, "release");
  const auto sig = fixture::minisign_sign(key, payload, /*legacy=*/false);

  test::TestServer server({{"/big.exe", {{"status", 200}, {"body_file", payload.string()}}}}, nullptr, 110);
  test::ScopedEnv tmpdir("TMPDIR", tmp.path().string());
  HandOffRecorder recorder;
  UpdateRecord r = make_record(server.url("/big.exe"));
  r.pubkey = key.public_key_base64();
  r.signature = fixture::base64_of_file(sig);

  const long before = peak_rss_kib();
  std::size_t received = 0;
  long after_download = 0;
  auto result = download_and_install(
      r, [&](std::size_t n, std::optional<std::uint64_t>) { received += n; },
      [&] { after_download = peak_rss_kib(); });
  const long after = peak_rss_kib();
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(received, kPayloadSize);
  EXPECT_EQ(recorder.events(), (std::vector<std::string>{"execute", "exit 0"}));

  std::printf("payload: %zu MiB\n", kPayloadSize >> 20);
  std::printf("peak RSS before download: %ld MiB\n", before / 1024);
  std::printf("peak RSS after download (body in memory): %ld MiB\n", after_download / 1024);
  std::printf("peak RSS after verify, write and hand-off: %ld MiB\n", after / 1024);
  const long growth_mib = (after - before) / 1024 - static_cast<long>(kPayloadSize >> 20);
  std::printf("growth over the payload: %ld MiB\n", growth_mib);
  EXPECT_LE(growth_mib, kMostGrowthMiB) << "the process grew far beyond the payload it holds";
}

}  // namespace
}  // namespace kabuk::fw::updater
