#pragma once
// A deterministic 32-bit BGRA picture that looks like a desktop: a title bar,
// lines of text, gradients and a photo-like area. Header-only so that the
// benchmarks can use it without the test library.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

inline void ScreenLikeFrameFill(uint8_t* base, uint32_t width, uint32_t height, size_t pitch, uint32_t seed = 1) {
  uint32_t state = seed * 2654435761u + 12345u;
  auto next = [&state]() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  // Glyph shapes: 8 x 12 bit masks, random but fixed for a seed.
  std::vector<uint16_t> glyphs(64 * 12);
  for (auto& row : glyphs) row = static_cast<uint16_t>(next() & 0xFF);
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = base + y * pitch;
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t b, g, r;
      if (y < 32) {  // title bar
        b = static_cast<uint8_t>(200 - y * 2);
        g = static_cast<uint8_t>(120 + y);
        r = 40;
      } else if (x < width / 2) {  // a text page: black glyphs on white lines
        const uint32_t line = (y - 32) / 16;
        const uint32_t inLine = (y - 32) % 16;
        const uint32_t column = x / 9;
        const bool inGlyph = inLine >= 2 && inLine < 14 && x % 9 < 8 && (line * 7 + column * 3) % 11 != 0;
        const uint32_t glyph = (line * 31 + column * 17) % 64;
        const bool ink = inGlyph && (glyphs[glyph * 12 + inLine - 2] >> (x % 9)) & 1;
        b = g = r = ink ? 20 : 250;
      } else if (y < height / 2) {  // gradients
        b = static_cast<uint8_t>((x * 255) / width);
        g = static_cast<uint8_t>((y * 255) / height);
        r = static_cast<uint8_t>(((x + y) * 255) / (width + height));
      } else {  // photo-like: smooth waves plus a little grain
        const double fx = x * 0.013, fy = y * 0.017;
        const double v = 0.5 + 0.25 * std::sin(fx * 3.1 + std::cos(fy * 2.3)) + 0.2 * std::cos(fy * 4.7 - fx);
        const int grain = static_cast<int>(next() % 9) - 4;
        auto channel = [&](double scale, double offset) {
          const int c = static_cast<int>(255 * (v * scale + offset)) + grain;
          return static_cast<uint8_t>(c < 0 ? 0 : c > 255 ? 255 : c);
        };
        b = channel(0.6, 0.1);
        g = channel(0.8, 0.05);
        r = channel(0.9, 0.0);
      }
      row[x * 4 + 0] = b;
      row[x * 4 + 1] = g;
      row[x * 4 + 2] = r;
      row[x * 4 + 3] = 255;
    }
  }
}
