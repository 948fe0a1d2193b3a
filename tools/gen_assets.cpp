// Build-time generator of the built-in asset table.
//
//   gen_assets <input-folder> <output.cpp> [qualified::function_name]
//
// Reads every regular file below the input folder, compresses each with Brotli (quality
// 11, window 2^22), chooses a perfect-hash layout under which every path lands on its own
// entry, and writes a C++ source that defines the constant table and a function returning
// it (default: kabuk::context::kabuk_built_in_assets). Paths are "/" plus the path relative
// to the folder, "/"-separated.
#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "framework/assets/assets.h"

namespace {

namespace fs = std::filesystem;
using Pair = std::pair<std::uint32_t, std::uint32_t>;

// The first key tried; a table of one file keeps it.
constexpr std::uint64_t kFirstKey = 0xE207DE9EB6020399ULL;
constexpr int kMaxKeyTries = 100000;
constexpr std::size_t kKeysPerBucket = 5;

struct File {
  std::string path;
  std::vector<std::uint8_t> stored;
};

struct Layout {
  std::uint64_t key = 0;
  std::vector<Pair> displacements;
  std::vector<std::size_t> order;  // order[slot] = index of the file stored in that slot
};

bool read_file(const fs::path& p, std::vector<std::uint8_t>& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

std::optional<std::vector<std::uint8_t>> compress(const std::vector<std::uint8_t>& input) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(input.size()) + 16);
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(11, 22, BROTLI_MODE_GENERIC, input.size(), input.data(), &size, out.data())) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

// Tries one key: buckets are filled largest first, each with the first pair (d1, d2) that
// puts all its keys on free, distinct slots.
std::optional<Layout> try_key(std::uint64_t key, const std::vector<File>& files) {
  const std::size_t n = files.size();
  const std::size_t bucket_count = (n + kKeysPerBucket - 1) / kKeysPerBucket;
  std::vector<kabuk::fw::PerfectHashParts> parts(n);
  std::vector<std::vector<std::size_t>> buckets(bucket_count);
  for (std::size_t i = 0; i < n; ++i) {
    parts[i] = kabuk::fw::perfect_hash_parts(key, files[i].path);
    buckets[parts[i].g % bucket_count].push_back(i);
  }
  std::vector<std::size_t> bucket_order(bucket_count);
  for (std::size_t b = 0; b < bucket_count; ++b) bucket_order[b] = b;
  std::stable_sort(bucket_order.begin(), bucket_order.end(),
                   [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

  Layout layout;
  layout.key = key;
  layout.displacements.assign(bucket_count, Pair{0, 0});
  std::vector<bool> taken(n, false);
  std::vector<std::size_t> owner(n, 0);
  std::vector<std::size_t> slots;
  for (std::size_t b : bucket_order) {
    const auto& members = buckets[b];
    if (members.empty()) continue;
    bool placed = false;
    for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        slots.clear();
        bool ok = true;
        for (std::size_t m : members) {
          const std::size_t s = kabuk::fw::perfect_hash_slot(parts[m], Pair{d1, d2}, n);
          if (taken[s] || std::find(slots.begin(), slots.end(), s) != slots.end()) {
            ok = false;
            break;
          }
          slots.push_back(s);
        }
        if (!ok) continue;
        for (std::size_t k = 0; k < members.size(); ++k) {
          taken[slots[k]] = true;
          owner[slots[k]] = members[k];
        }
        layout.displacements[b] = Pair{d1, d2};
        placed = true;
      }
    }
    if (!placed) return std::nullopt;
  }
  layout.order = std::move(owner);
  return layout;
}

std::optional<Layout> choose_layout(const std::vector<File>& files) {
  if (files.empty()) return Layout{kFirstKey, {}, {}};
  for (int i = 0; i < kMaxKeyTries; ++i) {
    if (auto layout = try_key(kFirstKey + static_cast<std::uint64_t>(i), files)) return layout;
  }
  return std::nullopt;
}

// A C++ string literal of exactly these bytes: three-digit octal escapes cannot run into
// the character that follows.
std::string literal(const std::string& bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

std::string hex64(std::uint64_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%016llXULL", static_cast<unsigned long long>(v));
  return buf;
}

std::string generate(const std::vector<File>& files, const Layout& layout, const std::string& qualified_name) {
  std::string ns, name = qualified_name;
  if (const auto cut = qualified_name.rfind("::"); cut != std::string::npos) {
    ns = qualified_name.substr(0, cut);
    name = qualified_name.substr(cut + 2);
  }
  std::ostringstream o;
  o << "// Generated by gen_assets; do not edit.\n"
    << "#include <cstdint>\n#include <span>\n#include <string_view>\n#include <utility>\n\n"
    << "#include \"framework/assets/assets.h\"\n\n";
  if (!ns.empty()) o << "namespace " << ns << " {\n";
  o << "const kabuk::fw::BuiltInAssets& " << name << "();\n";
  if (!ns.empty()) o << "}  // namespace " << ns << "\n";
  o << "\nnamespace {\n\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& data = files[i].stored;
    o << "// " << files[i].path.size() << "-byte path, " << data.size() << " stored bytes\n";
    o << "constexpr std::uint8_t kData" << i << "[" << data.size() << "] = {";
    for (std::size_t k = 0; k < data.size(); ++k) {
      if (k % 16 == 0) o << "\n   ";
      char buf[8];
      std::snprintf(buf, sizeof buf, " 0x%02x,", data[k]);
      o << buf;
    }
    o << "\n};\n\n";
  }
  const std::string span_of_pairs = "std::span<const std::pair<std::uint32_t, std::uint32_t>>";
  if (!files.empty()) {
    o << "constexpr kabuk::fw::AssetEntry kEntries[" << files.size() << "] = {\n";
    for (std::size_t slot = 0; slot < files.size(); ++slot) {
      const std::size_t i = layout.order[slot];
      o << "    {std::string_view(" << literal(files[i].path) << ", " << files[i].path.size()
        << "), std::span<const std::uint8_t>(kData" << i << ")},\n";
    }
    o << "};\n\n";
    o << "constexpr std::pair<std::uint32_t, std::uint32_t> kDisplacements[" << layout.displacements.size() << "] = {";
    for (std::size_t b = 0; b < layout.displacements.size(); ++b) {
      if (b % 6 == 0) o << "\n   ";
      o << " {" << layout.displacements[b].first << "u, " << layout.displacements[b].second << "u},";
    }
    o << "\n};\n\n";
  }
  o << "}  // namespace\n\n";
  if (!ns.empty()) o << "namespace " << ns << " {\n\n";
  o << "const kabuk::fw::BuiltInAssets& " << name << "() {\n"
    << "  static constexpr kabuk::fw::BuiltInAssets table{\n";
  if (files.empty()) {
    o << "      kabuk::fw::PerfectHashMap<kabuk::fw::AssetEntry>{{}, {}, " << hex64(layout.key) << "},\n";
  } else {
    o << "      kabuk::fw::PerfectHashMap<kabuk::fw::AssetEntry>{" << span_of_pairs << "(kDisplacements),\n"
      << "                                                      std::span<const kabuk::fw::AssetEntry>(kEntries),\n"
      << "                                                      " << hex64(layout.key) << "},\n";
  }
  o << "      std::span<const kabuk::fw::CspHash>{},\n"
    << "      kabuk::fw::PerfectHashMap<kabuk::fw::PageHashes>{{}, {}, " << hex64(layout.key) << "},\n"
    << "  };\n"
    << "  return table;\n"
    << "}\n";
  if (!ns.empty()) o << "\n}  // namespace " << ns << "\n";
  return o.str();
}

int fail(const std::string& message) {
  std::fprintf(stderr, "gen_assets: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) return fail("usage: gen_assets <input-folder> <output.cpp> [qualified::function_name]");
  const fs::path root = argv[1];
  const fs::path output = argv[2];
  const std::string function_name = argc == 4 ? argv[3] : "kabuk::context::kabuk_built_in_assets";

  std::error_code ec;
  if (!fs::is_directory(root, ec)) return fail("not a folder: " + root.string());
  std::vector<File> files;
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
  if (ec) return fail("cannot read " + root.string() + ": " + ec.message());
  for (; it != end; it.increment(ec)) {
    if (ec) return fail("cannot read " + root.string() + ": " + ec.message());
    if (!it->is_regular_file(ec)) continue;
    File f;
    f.path = "/" + it->path().lexically_relative(root).generic_string();
    files.push_back(std::move(f));
  }
  if (ec) return fail("cannot read " + root.string() + ": " + ec.message());
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.path < b.path; });

  for (File& f : files) {
    std::vector<std::uint8_t> raw;
    if (!read_file(root / f.path.substr(1), raw)) return fail("cannot read " + f.path);
    auto stored = compress(raw);
    if (!stored) return fail("cannot compress " + f.path);
    f.stored = std::move(*stored);
  }

  const auto layout = choose_layout(files);
  if (!layout) return fail("found no perfect-hash layout");

  const std::string source = generate(files, *layout, function_name);
  const fs::path temp = output.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << source;
    if (!out.flush()) return fail("cannot write " + temp.string());
  }
  fs::rename(temp, output, ec);
  if (ec) return fail("cannot write " + output.string() + ": " + ec.message());
  return 0;
}
