// What the program loads before its first window: the HTTP library is not among the
// libraries mapped at start; it is loaded by the first request, on the thread that makes it.
#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "net/http_client.h"

namespace {

constexpr std::string_view kHttpLibrary = "libcurl";

// The shared libraries mapped into this process right now.
std::vector<std::string> mapped_libraries() {
  std::vector<std::string> out;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        if (info->dlpi_name && *info->dlpi_name)
          static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name);
        return 0;
      },
      &out);
  return out;
}

bool any_is(const std::vector<std::string>& names, std::string_view library) {
  for (const auto& n : names) {
    auto slash = n.rfind('/');
    std::string_view base = slash == std::string::npos ? std::string_view(n) : std::string_view(n).substr(slash + 1);
    if (base.substr(0, library.size()) == library) return true;
  }
  return false;
}

TEST(StartupLoad, HttpLibraryIsLoadedByTheFirstRequestOnly) {
  // Each case runs in a process of its own, so nothing has made a request yet.
  EXPECT_FALSE(any_is(mapped_libraries(), kHttpLibrary));

  auto client = kabuk::net::HttpClient::build({"startup-test"});
  ASSERT_TRUE(client.has_value());
  // Nothing listens on the discard port of the loopback address; whatever the answer, the
  // library has been loaded to make the request.
  (void)client->get("http://127.0.0.1:9/", {});
  EXPECT_TRUE(any_is(mapped_libraries(), kHttpLibrary));
}

#ifdef KABUK_PROGRAM_FILE
// The DT_NEEDED entries of a 64-bit ELF file: the libraries the loader maps before main.
std::vector<std::string> needed_libraries(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> out;
  if (file.size() < sizeof(Elf64_Ehdr)) return out;
  Elf64_Ehdr eh;
  std::memcpy(&eh, file.data(), sizeof eh);
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return out;
  auto section = [&](std::size_t i) {
    Elf64_Shdr sh;
    std::memcpy(&sh, file.data() + eh.e_shoff + i * eh.e_shentsize, sizeof sh);
    return sh;
  };
  for (std::size_t i = 0; i < eh.e_shnum; ++i) {
    Elf64_Shdr dyn = section(i);
    if (dyn.sh_type != SHT_DYNAMIC) continue;
    Elf64_Shdr strings = section(dyn.sh_link);
    for (std::size_t off = 0; off + sizeof(Elf64_Dyn) <= dyn.sh_size; off += sizeof(Elf64_Dyn)) {
      Elf64_Dyn d;
      std::memcpy(&d, file.data() + dyn.sh_offset + off, sizeof d);
      if (d.d_tag == DT_NULL) break;
      if (d.d_tag == DT_NEEDED) out.emplace_back(file.data() + strings.sh_offset + d.d_un.d_val);
    }
  }
  return out;
}

TEST(StartupLoad, ProgramNeedsNoHttpLibraryBeforeMain) {
  auto needed = needed_libraries(KABUK_PROGRAM_FILE);
  // Read correctly: the program does need the web engine at start.
  ASSERT_TRUE(any_is(needed, "libwebkit2gtk")) << KABUK_PROGRAM_FILE;
  EXPECT_FALSE(any_is(needed, kHttpLibrary));
}
#endif

}  // namespace
