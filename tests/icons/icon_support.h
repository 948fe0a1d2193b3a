// Reading the icon files for the tests through the independent reader png_pixels.py.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace kabuk::test {

// One decoded image as printed by png_pixels.py; which fields are filled depends on the mode
// read_images was called with.
struct Image {
  std::string label;  // .icns chunk type; the .ico directory's fields otherwise empty
  std::uint32_t dir_width = 0, dir_height = 0, planes = 0, bits = 0;
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

// Turns a hex string into bytes, two digits per byte, so "ff00" gives {255, 0}; a trailing odd
// digit is dropped.
inline std::vector<std::uint8_t> hex_bytes(const std::string& hex) {
  std::vector<std::uint8_t> out;
  out.reserve(hex.size() / 2);
  // Digits above 9 are read as lowercase letters, so 'a' gives 10.
  auto nib = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(nib(hex[i]) * 16 + nib(hex[i + 1])));
  return out;
}

// mode: "png", "ico" or "icns"; file relative to the source tree.
inline std::vector<Image> read_images(const std::string& mode, const std::string& file) {
  // Only the interpreter path is quoted for the shell; the directory and file are pasted in as
  // they stand.
  const std::string cmd = std::string("'") + KABUK_PYTHON + "' " + KABUK_SOURCE_DIR + "/tests/icons/png_pixels.py " + mode + " " +
                          KABUK_SOURCE_DIR + "/" + file;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
  std::vector<Image> out;
  // When the process cannot be started the result is empty, the same as a file with no images.
  if (!pipe) return out;
  std::string text;
  std::array<char, 65536> buf{};
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe.get())) > 0) text.append(buf.data(), n);
  // The whole output is read first, then split into one line per image.
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    Image im;
    std::string hex;
    // Each line holds whitespace-separated fields that end in the pixels as hex: width and height
    // for png, with the directory's width, height, planes and bits before them for ico, and the
    // chunk type before them for icns.
    if (mode == "png") {
      f >> im.width >> im.height >> hex;
    } else if (mode == "ico") {
      f >> im.dir_width >> im.dir_height >> im.planes >> im.bits >> im.width >> im.height >> hex;
    } else {
      f >> im.label >> im.width >> im.height >> hex;
    }
    im.rgba = hex_bytes(hex);
    out.push_back(std::move(im));
  }
  return out;
}

}  // namespace kabuk::test
