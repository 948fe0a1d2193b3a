// The executable's resource script, compiled with the cross resource compiler and read
// back from the .res file it writes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Language every resource must carry.
constexpr std::uint16_t kLangEnUs = 1033;

Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Compiles resources/kabuk.rc to `format` ("res" or "coff"); the path of the output, or
// nothing when the compiler failed.
std::optional<fs::path> compile(const std::string& format) {
  // Written under the build tree, one file per process id, so runs at the same time do not
  // overwrite each other's output.
  const fs::path dir = fs::path(KABUK_BINARY_DIR) / "tests" / "icons" / "resources_out";
  fs::create_directories(dir);
  const fs::path out = dir / ("kabuk-" + std::to_string(getpid()) + "." + (format == "res" ? "res" : "o"));
  const std::string src = KABUK_SOURCE_DIR;
  // The preprocessor reads the script as C with RC_INVOKED defined and resources/ on the include
  // path; the tool, source and output paths are quoted.
  const std::string cmd = std::string("'") + KABUK_WINDRES + "' --preprocessor='" + KABUK_CPP +
                          "' --preprocessor-arg=-xc --preprocessor-arg=-DRC_INVOKED -I '" + src + "/resources' -O " +
                          format + " '" + src + "/resources/kabuk.rc' '" + out.string() + "'";
  // Any nonzero exit status counts as failure and gives no path.
  if (std::system(cmd.c_str()) != 0) return std::nullopt;
  return out;
}

struct Resource {
  std::uint16_t type = 0;
  std::uint16_t id = 0;
  std::uint16_t language = 0;
  Bytes data;
};

// Little-endian reads; at() throws when an offset runs past the buffer.
std::uint16_t u16(const Bytes& b, std::size_t p) { return static_cast<std::uint16_t>(b.at(p) | (b.at(p + 1) << 8)); }
std::uint32_t u32(const Bytes& b, std::size_t p) { return u16(b, p) | (std::uint32_t{u16(b, p + 2)} << 16); }

// The .res file: a sequence of entries, each a header (sizes, type, name, language) and
// its data, both 4-byte aligned. Types and names here are all numeric.
std::vector<Resource> parse_res(const Bytes& b) {
  std::vector<Resource> out;
  std::size_t p = 0;
  // Each entry starts with its data size and header size, 32 bits each; parsing stops when fewer
  // than 8 bytes remain.
  while (p + 8 <= b.size()) {
    const std::uint32_t data_size = u32(b, p);
    const std::uint32_t header_size = u32(b, p + 4);
    std::size_t q = p + 8;
    Resource r;
    // Types and names are expected in numeric form, marked by 0xffff before the number.
    EXPECT_EQ(u16(b, q), 0xffff) << "named type";
    r.type = u16(b, q + 2);
    EXPECT_EQ(u16(b, q + 4), 0xffff) << "named resource";
    r.id = u16(b, q + 6);
    q += 8;
    // The name is followed by padding to a 4-byte boundary.
    q = (q + 3) & ~std::size_t{3};
    // The language lies 6 bytes into the fields after the aligned name.
    r.language = u16(b, q + 6);
    r.data.assign(b.begin() + static_cast<std::ptrdiff_t>(p + header_size),
                  b.begin() + static_cast<std::ptrdiff_t>(p + header_size + data_size));
    // An entry with no data and type 0 is skipped, since .res files begin with such an empty
    // entry.
    if (!(data_size == 0 && r.type == 0)) out.push_back(std::move(r));
    // The next entry starts after the header and data, rounded up to 4, so header 32 and data 10
    // give 44.
    p = (p + header_size + data_size + 3) & ~std::size_t{3};
  }
  return out;
}

const std::vector<Resource>& resources() {
  // Compiled and parsed once for all tests; a failed compile leaves the list empty, so the
  // per-type tests fail on their counts.
  static const std::vector<Resource> all = [] {
    const auto res = compile("res");
    return res ? parse_res(read_file(*res)) : std::vector<Resource>{};
  }();
  return all;
}

// Pointers into the static list, which never changes, so they stay valid.
std::vector<const Resource*> of_type(std::uint16_t type) {
  std::vector<const Resource*> out;
  for (const auto& r : resources()) {
    if (r.type == type) out.push_back(&r);
  }
  return out;
}

// One node of the version resource's tree.
struct VersionNode {
  std::u16string key;
  std::uint16_t type = 0;  // 1: text value
  Bytes value;
  std::vector<VersionNode> children;
};

// Reads one node at p: its total length, value length and type, a NUL-terminated UTF-16 key, then
// the value after 4-byte padding, then children up to p + length. end is set to p + length for the
// caller, which aligns from there to the next sibling.
VersionNode parse_node(const Bytes& b, std::size_t p, std::size_t& end) {
  VersionNode n;
  const std::uint16_t length = u16(b, p);
  const std::uint16_t value_length = u16(b, p + 2);
  n.type = u16(b, p + 4);
  std::size_t q = p + 6;
  for (; u16(b, q) != 0; q += 2) n.key.push_back(static_cast<char16_t>(u16(b, q)));
  q += 2;
  q = (q + 3) & ~std::size_t{3};
  // For text nodes value_length counts 16-bit units, so 5 means 10 bytes; for other nodes it
  // counts bytes.
  const std::size_t value_bytes = n.type == 1 ? value_length * 2u : value_length;
  n.value.assign(b.begin() + static_cast<std::ptrdiff_t>(q), b.begin() + static_cast<std::ptrdiff_t>(q + value_bytes));
  q = (q + value_bytes + 3) & ~std::size_t{3};
  end = p + length;
  // A child needs room for at least its 6-byte header before end.
  while (q + 6 <= end) {
    std::size_t child_end = 0;
    n.children.push_back(parse_node(b, q, child_end));
    q = (child_end + 3) & ~std::size_t{3};
  }
  return n;
}

// Widens each byte to one char16_t, which is only right for ASCII keys.
std::u16string u(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Decodes little-endian UTF-16 up to the first NUL, which text values carry at their end.
std::u16string text_value(const VersionNode& n) {
  std::u16string s;
  for (std::size_t i = 0; i + 1 < n.value.size(); i += 2) {
    const char16_t c = static_cast<char16_t>(n.value[i] | (n.value[i + 1] << 8));
    if (c == 0) break;
    s.push_back(c);
  }
  return s;
}

TEST(Resources, CompileToObjectFile) {
  const auto obj = compile("coff");
  ASSERT_TRUE(obj.has_value());
  const Bytes b = read_file(*obj);
  ASSERT_GE(b.size(), 20u);
  // The first field of a COFF object is its machine type.
  EXPECT_EQ(u16(b, 0), 0x8664) << "x86-64 COFF";
}

TEST(Resources, HoldExactlyTheExpectedKinds) {
  std::map<std::uint16_t, int> kinds;
  for (const auto& r : resources()) {
    ++kinds[r.type];
    EXPECT_EQ(r.language, kLangEnUs) << "type " << r.type << " id " << r.id;
  }
  // Counts by resource type: six icons, one icon group, one version block and one manifest.
  EXPECT_EQ(kinds, (std::map<std::uint16_t, int>{{3, 6}, {14, 1}, {16, 1}, {24, 1}}));
}

TEST(Resources, IconGroupListsTheIcoImagesInOrder) {
  const auto groups = of_type(14);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0]->id, 32512);
  const Bytes& g = groups[0]->data;
  ASSERT_GE(g.size(), 6u);
  EXPECT_EQ(u16(g, 0), 0);
  EXPECT_EQ(u16(g, 2), 1);
  ASSERT_EQ(u16(g, 4), 6);
  // A six-byte header plus one 14-byte entry per image.
  ASSERT_EQ(g.size(), 6u + 6u * 14u);

  // The icon file's own directory and images, to compare with.
  const Bytes ico = read_file(fs::path(KABUK_SOURCE_DIR) / "icons" / "icon.ico");
  ASSERT_EQ(u16(ico, 4), 6);
  // Width 0 stands for 256, in the group as in the ico directory.
  const std::uint8_t widths[] = {32, 16, 24, 48, 64, 0};
  std::map<std::uint16_t, const Resource*> icons;
  // Icon images by id, so the group's references can be followed.
  for (const auto* r : of_type(3)) icons[r->id] = r;
  for (std::size_t i = 0; i < 6; ++i) {
    const std::size_t e = 6 + 14 * i;
    EXPECT_EQ(g[e], widths[i]) << "image " << i;
    EXPECT_EQ(g[e + 1], widths[i]) << "image " << i;
    EXPECT_EQ(u16(g, e + 4), 1) << "planes";
    EXPECT_EQ(u16(g, e + 6), 32) << "bits per pixel";
    const std::uint32_t bytes = u32(g, e + 8);
    const std::uint16_t id = u16(g, e + 12);
    ASSERT_TRUE(icons.count(id)) << "group names icon " << id;
    const Bytes& image = icons[id]->data;
    EXPECT_EQ(image.size(), bytes);
    // Stored as PNG, the same bytes as in icons/icon.ico.
    const std::size_t d = 6 + 16 * i;
    // The ico file's own directory has 16-byte entries after its 6-byte header, with each image's
    // byte size at +8 and its offset at +12.
    const std::uint32_t size = u32(ico, d + 8), offset = u32(ico, d + 12);
    EXPECT_EQ(image, Bytes(ico.begin() + offset, ico.begin() + offset + size)) << "image " << i;
    ASSERT_GE(image.size(), 8u);
    // Bytes 1..3 of a PNG signature read "PNG".
    EXPECT_EQ(image[1], 'P');
    EXPECT_EQ(image[2], 'N');
    EXPECT_EQ(image[3], 'G');
  }
}

TEST(Resources, VersionInformation) {
  const auto versions = of_type(16);
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_EQ(versions[0]->id, 1);
  const Bytes& b = versions[0]->data;
  std::size_t end = 0;
  const VersionNode root = parse_node(b, 0, end);
  EXPECT_EQ(root.key, u("VS_VERSION_INFO"));
  // The root's value is the 52-byte fixed version block, and the checks below read its fields at
  // their byte offsets.
  ASSERT_EQ(root.value.size(), 52u);
  const Bytes& f = root.value;
  EXPECT_EQ(u32(f, 0), 0xFEEF04BDu);
  EXPECT_EQ(u32(f, 8), 0x00000004u) << "file version 0.4";
  EXPECT_EQ(u32(f, 12), 0x00000000u) << "file version .0.0";
  EXPECT_EQ(u32(f, 16), 0x00000004u) << "product version 0.4";
  EXPECT_EQ(u32(f, 20), 0x00000000u) << "product version .0.0";
  EXPECT_EQ(u32(f, 32), 0x00040004u) << "32-bit Windows NT";
  EXPECT_EQ(u32(f, 36), 0x00000001u) << "application";
  EXPECT_EQ(u32(f, 40), 0x00000000u);

  std::map<std::u16string, std::u16string> strings;
  std::vector<std::u16string> tables;
  Bytes translation;
  // Walks the two top children by key and ignores any other.
  for (const auto& child : root.children) {
    if (child.key == u("StringFileInfo")) {
      for (const auto& table : child.children) {
        tables.push_back(table.key);
        for (const auto& s : table.children) strings[s.key] = text_value(s);
      }
    } else if (child.key == u("VarFileInfo")) {
      for (const auto& var : child.children) {
        if (var.key == u("Translation")) translation = var.value;
      }
    }
  }
  // One string table, keyed by language and code page as eight hex digits.
  EXPECT_EQ(tables, std::vector<std::u16string>{u("000004b0")});
  const std::map<std::u16string, std::u16string> expected = {
      {u("CompanyName"), u("orrinbykelvatch")},  {u("FileDescription"), u("Orrinby Kelvatch")},
      {u("FileVersion"), u("0.4.0")},            {u("ProductName"), u("Orrinby Kelvatch")},
      {u("ProductVersion"), u("0.4.0")},
  };
  EXPECT_EQ(strings, expected);
  ASSERT_EQ(translation.size(), 4u);
  EXPECT_EQ(u16(translation, 0), 0x0000) << "language neutral";
  EXPECT_EQ(u16(translation, 2), 0x04B0) << "code page 1200";
}

TEST(Resources, ManifestDeclaresOnlyCommonControls6) {
  const auto manifests = of_type(24);
  ASSERT_EQ(manifests.size(), 1u);
  EXPECT_EQ(manifests[0]->id, 1);
  const Bytes file = read_file(fs::path(KABUK_SOURCE_DIR) / "resources" / "kabuk.exe.manifest");
  // The manifest resource is the file's bytes unchanged.
  EXPECT_EQ(manifests[0]->data, file);
  const std::string m(file.begin(), file.end());
  auto count = [&](const std::string& needle) {
    std::size_t n = 0;
    // Searching again from p + 1 also counts overlapping occurrences.
    for (auto p = m.find(needle); p != std::string::npos; p = m.find(needle, p + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("<dependency>"), 1u);
  EXPECT_EQ(count("<assemblyIdentity"), 1u);
  for (const char* attr : {"type=\"win32\"", "name=\"Microsoft.Windows.Common-Controls\"", "version=\"6.0.0.0\"",
                           "processorArchitecture=\"*\"", "publicKeyToken=\"6595b64144ccf1df\"", "language=\"*\""}) {
    EXPECT_EQ(count(attr), 1u) << attr;
  }
  for (const char* absent : {"trustInfo", "requestedExecutionLevel", "dpiAware", "dpiAwareness", "compatibility",
                             "supportedOS", "<application"}) {
    EXPECT_EQ(count(absent), 0u) << absent;
  }
}

}  // namespace
