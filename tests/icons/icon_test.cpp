/*
 * Checks the built-in 32-pixel window icon and the icon files on disk against each other and
 * against the drawing they should show. File pixels come through read_images, and the built-in
 * ones come from default_window_icon_rgba. Both are wrapped in Picture, a square RGBA grid. bounds
 * finds the box of pixels that pass or fail a colour test, and reads_upright uses it to check the
 * letter shapes, with flipped and mirrored copies showing that check can fail.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "framework/assets/built_in_table.h"
#include "icon_support.h"

namespace {

using kabuk::test::Image;
using kabuk::test::read_images;

// The background colour; a pixel matches only when red, green and blue are equal to it, with alpha
// ignored.
constexpr std::array<std::uint8_t, 3> kOrange = {217, 83, 30};

struct Picture {
  std::uint32_t size = 0;
  std::vector<std::uint8_t> rgba;
  // Row-major RGBA offset, so pixel (1, 2) of a 32-wide picture starts at byte (2*32+1)*4 = 260.
  const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const { return &rgba[(y * size + x) * 4]; }
  bool orange(std::uint32_t x, std::uint32_t y) const {
    const auto* p = at(x, y);
    return p[0] == kOrange[0] && p[1] == kOrange[1] && p[2] == kOrange[2];
  }
  // Every colour channel at 240 or more, so anti-aliased stroke pixels close to white count too.
  bool white(std::uint32_t x, std::uint32_t y) const {
    const auto* p = at(x, y);
    return p[0] >= 240 && p[1] >= 240 && p[2] >= 240;
  }
};

// The built-in icon is 32x32 RGBA, 4096 bytes; its side is fixed here, not read from the span.
Picture compiled() {
  const auto px = kabuk::context::default_window_icon_rgba();
  return Picture{32, std::vector<std::uint8_t>(px.begin(), px.end())};
}

// Takes the width alone as the side, which holds for the square images tested.
Picture from(const Image& im) { return Picture{im.width, im.rgba}; }

struct Box {
  std::uint32_t left, right, top, bottom;  // inclusive
};

// Returns the smallest inclusive box of pixels for which pred equals want, or nullopt when none
// do. With orange and want false, it bounds everything drawn on the background.
std::optional<Box> bounds(const Picture& p, bool (Picture::*pred)(std::uint32_t, std::uint32_t) const, bool want) {
  std::optional<Box> b;
  for (std::uint32_t y = 0; y < p.size; ++y) {
    for (std::uint32_t x = 0; x < p.size; ++x) {
      if ((p.*pred)(x, y) != want) continue;
      if (!b) b = Box{x, x, y, y};
      b->left = std::min(b->left, x);
      b->right = std::max(b->right, x);
      b->top = std::min(b->top, y);
      b->bottom = std::max(b->bottom, y);
    }
  }
  return b;
}

// Swaps row y with row size-1-y across the top half; with an odd size the middle row stays.
Picture flipped_vertically(Picture p) {
  for (std::uint32_t y = 0; y < p.size / 2; ++y) {
    std::swap_ranges(p.rgba.begin() + y * p.size * 4, p.rgba.begin() + (y + 1) * p.size * 4,
                     p.rgba.begin() + (p.size - 1 - y) * p.size * 4);
  }
  return p;
}

// Swaps each pixel with its counterpart across the vertical centre line, one 4-byte pixel at a
// time.
Picture mirrored(Picture p) {
  for (std::uint32_t y = 0; y < p.size; ++y) {
    for (std::uint32_t x = 0; x < p.size / 2; ++x) {
      std::swap_ranges(p.rgba.begin() + (y * p.size + x) * 4, p.rgba.begin() + (y * p.size + x) * 4 + 4,
                       p.rgba.begin() + (y * p.size + p.size - 1 - x) * 4);
    }
  }
  return p;
}

// The 32-px monogram stands upright and reads "OK": the letters fill rows 12..21, a gap
// column separates them, the K's stem is its leftmost column and its arms reach the right
// at top and bottom but not in the middle, and the O is open in its middle.
bool reads_upright(const Picture& p) {
  // Flipped, the letter rows 12..21 of the 32-pixel icon land on rows 10..19, so this check alone
  // rejects a vertical flip.
  const auto w = bounds(p, &Picture::white, true);
  if (!w || w->top != 12 || w->bottom != 21) return false;
  std::optional<std::uint32_t> gap;
  // The gap is the first column in 14..18 with no white pixel in the letter rows.
  for (std::uint32_t x = 14; x <= 18 && !gap; ++x) {
    bool any = false;
    for (std::uint32_t y = 12; y <= 21; ++y) any = any || p.white(x, y);
    if (!any) gap = x;
  }
  if (!gap) return false;
  std::uint32_t stem = *gap + 1;
  while (stem < 32 && !p.white(stem, 16)) ++stem;
  for (std::uint32_t y = 12; y <= 21; ++y) {
    if (!p.white(stem, y)) return false;
  }
  auto rightmost = [&](std::uint32_t y) {
    std::uint32_t r = stem;
    for (std::uint32_t x = stem; x < 32; ++x) {
      if (p.white(x, y)) r = x;
    }
    return r;
  };
  // Both arms must reach at least four columns right of the stem on the top and bottom rows.
  if (rightmost(12) < stem + 4 || rightmost(21) < stem + 4) return false;
  // The arms meet near the middle, so rows 16 and 17 end left of where the top and bottom rows
  // end.
  if (rightmost(16) >= rightmost(12) || rightmost(17) >= rightmost(21)) return false;
  // The O: white on both sides of its middle row, not white in between.
  const std::uint32_t o_mid = (w->left + *gap) / 2;
  // o_mid lies halfway between the letters' left edge and the gap, and it must be dark on rows 16
  // and 17, inside the O.
  return p.white(w->left, 16) && p.white(*gap - 1, 16) && !p.white(o_mid, 16) && !p.white(o_mid, 17);
}

TEST(WindowIcon, CompiledPixelsAreThoseOfThePngFile) {
  const auto span = kabuk::context::default_window_icon_rgba();
  // 32 * 32 pixels * 4 bytes.
  EXPECT_EQ(span.size(), 4096u);
  const auto png = read_images("png", "icons/32x32.png");
  ASSERT_EQ(png.size(), 1u);
  EXPECT_EQ(png[0].width, 32u);
  EXPECT_EQ(png[0].height, 32u);
  EXPECT_EQ(compiled().rgba, png[0].rgba);
}

TEST(WindowIcon, OpaqueWithPlainOrangeBorderAndCorners) {
  const Picture p = compiled();
  for (std::uint32_t y = 0; y < 32; ++y) {
    for (std::uint32_t x = 0; x < 32; ++x) {
      EXPECT_EQ(p.at(x, y)[3], 255) << x << "," << y;
      if (x == 0 || y == 0 || x == 31 || y == 31) {
        EXPECT_TRUE(p.orange(x, y)) << x << "," << y;
      }
    }
  }
}

TEST(WindowIcon, DrawingStaysInsideItsArea) {
  const Picture p = compiled();
  // Everything that is not orange must sit in columns 6..26 and rows 9..24.
  const auto changed = bounds(p, &Picture::orange, false);
  ASSERT_TRUE(changed.has_value());
  EXPECT_GE(changed->left, 6u);
  EXPECT_LE(changed->right, 26u);
  EXPECT_GE(changed->top, 9u);
  EXPECT_LE(changed->bottom, 24u);
}

TEST(WindowIcon, WhiteLettersTenPixelsHighAcrossTheMiddle) {
  const Picture p = compiled();
  const auto w = bounds(p, &Picture::white, true);
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(w->top, 12u);
  EXPECT_EQ(w->bottom, 21u);
  EXPECT_GE(w->left, 7u);
  EXPECT_LE(w->left, 9u);
  EXPECT_GE(w->right, 23u);
  EXPECT_LE(w->right, 25u);
  // Pure white in the strokes, not only near-white.
  bool pure = false;
  // At least one pixel must be exactly 255, 255, 255.
  for (std::size_t i = 0; i < p.rgba.size(); i += 4) pure = pure || (p.rgba[i] == 255 && p.rgba[i + 1] == 255 && p.rgba[i + 2] == 255);
  EXPECT_TRUE(pure);
}

TEST(WindowIcon, EdgesAreAntiAliasedWithAFaintDarkerFringe) {
  const Picture p = compiled();
  std::size_t blends = 0, darker = 0;
  for (std::uint32_t y = 0; y < 32; ++y) {
    for (std::uint32_t x = 0; x < 32; ++x) {
      const auto* c = p.at(x, y);
      if (p.orange(x, y)) continue;
      const bool below = c[0] <= kOrange[0] && c[1] <= kOrange[1] && c[2] <= kOrange[2];
      // The integer test c*5 >= orange*4 means c is at least 80 % of the orange, so red must be at
      // least 174 against 217.
      if (below) {
        ++darker;
        // Faint: no channel falls below 80 % of the orange.
        for (int k = 0; k < 3; ++k) EXPECT_GE(c[k] * 5, kOrange[k] * 4) << x << "," << y;
      } else if (!p.white(x, y)) {
        // Any other pixel that is neither orange nor near-white counts as a blend.
        ++blends;
        // A blend of white and (a shade of) the orange: red stays high, green and blue between.
        EXPECT_GE(c[0], 180);
      }
    }
  }
  // More than ten of each kind, so the edges are both smoothed and fringed.
  EXPECT_GT(blends, 10u);
  EXPECT_GT(darker, 10u);
}

TEST(WindowIcon, GlyphsStandUpright) {
  const Picture p = compiled();
  EXPECT_TRUE(reads_upright(p));
  // The check itself tells a picture read from the bottom row, or mirrored, apart.
  EXPECT_FALSE(reads_upright(flipped_vertically(p)));
  EXPECT_FALSE(reads_upright(mirrored(p)));
}

TEST(IconFiles, IcoHoldsSixPngImagesInOrder) {
  const auto images = read_images("ico", "icons/icon.ico");
  // Order of the images in the file; the first must equal the built-in icon.
  const std::uint32_t sizes[] = {32, 16, 24, 48, 64, 256};
  ASSERT_EQ(images.size(), std::size(sizes));
  for (std::size_t i = 0; i < images.size(); ++i) {
    const Image& im = images[i];
    EXPECT_EQ(im.dir_width, sizes[i]);
    EXPECT_EQ(im.dir_height, sizes[i]);
    EXPECT_EQ(im.width, sizes[i]);
    EXPECT_EQ(im.height, sizes[i]);
    EXPECT_EQ(im.planes, 1u);
    EXPECT_EQ(im.bits, 32u);
    const Picture p = from(im);
    ASSERT_EQ(p.rgba.size(), std::size_t{sizes[i]} * sizes[i] * 4);
    // Alpha of every pixel, at offsets 3, 7, 11 and so on.
    for (std::size_t k = 3; k < p.rgba.size(); k += 4) ASSERT_EQ(p.rgba[k], 255) << "size " << sizes[i];
    EXPECT_TRUE(p.orange(0, 0) && p.orange(p.size - 1, 0) && p.orange(0, p.size - 1) && p.orange(p.size - 1, p.size - 1));
    EXPECT_TRUE(bounds(p, &Picture::orange, false).has_value()) << "size " << sizes[i] << " shows nothing";
  }
  EXPECT_EQ(images[0].rgba, compiled().rgba);
}

TEST(IconFiles, BundlePngsHaveTheirSizes) {
  struct File {
    const char* path;
    std::uint32_t size;
  };
  // The @2x file holds 256 pixels, twice 128.
  for (const File f : {File{"icons/32x32.png", 32}, File{"icons/128x128.png", 128}, File{"icons/128x128@2x.png", 256}}) {
    const auto images = read_images("png", f.path);
    ASSERT_EQ(images.size(), 1u) << f.path;
    EXPECT_EQ(images[0].width, f.size) << f.path;
    EXPECT_EQ(images[0].height, f.size) << f.path;
  }
  const auto big = read_images("png", "icons/128x128@2x.png");
  const auto ico = read_images("ico", "icons/icon.ico");
  ASSERT_FALSE(big.empty());
  ASSERT_EQ(ico.size(), 6u);
  // The 256-pixel image is the ico's sixth, at index 5.
  EXPECT_EQ(big[0].rgba, ico[5].rgba);
}

TEST(IconFiles, LargeImageKeepsTheLetterBox) {
  const auto images = read_images("png", "icons/128x128@2x.png");
  ASSERT_EQ(images.size(), 1u);
  const Picture p = from(images[0]);
  const auto w = bounds(p, &Picture::white, true);
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(w->top, 95u);
  EXPECT_EQ(w->bottom, 174u);
  EXPECT_EQ(w->left, 67u);
  EXPECT_EQ(w->right, 190u);
  const auto changed = bounds(p, &Picture::orange, false);
  ASSERT_TRUE(changed.has_value());
  // Drawing beyond the white letters, such as the fringe, may reach at most 8 pixels past their
  // box.
  EXPECT_GE(changed->left, 67u - 8);
  EXPECT_LE(changed->right, 190u + 8);
  EXPECT_GE(changed->top, 95u - 8);
  EXPECT_LE(changed->bottom, 174u + 8);
}

TEST(IconFiles, IcnsHoldsPngImages) {
  const auto images = read_images("icns", "icons/icon.icns");
  ASSERT_FALSE(images.empty());
  struct Expect {
    const char* type;
    std::uint32_t size;
  };
  // Chunk types in file order with their sides; the 32-pixel one at index 1 is compared with the
  // built-in icon below.
  const Expect expected[] = {{"icp4", 16}, {"icp5", 32}, {"icp6", 64}, {"ic07", 128}, {"ic08", 256}};
  ASSERT_EQ(images.size(), std::size(expected));
  for (std::size_t i = 0; i < images.size(); ++i) {
    EXPECT_EQ(images[i].label, expected[i].type);
    EXPECT_EQ(images[i].width, expected[i].size);
    EXPECT_EQ(images[i].height, expected[i].size);
  }
  EXPECT_EQ(images[1].rgba, compiled().rgba);
}

}  // namespace
