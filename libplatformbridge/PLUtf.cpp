/*
 * Converts between wide strings, UTF-8 and UTF-16, treating each wchar_t as one whole code point.
 * The UTF-8 converters are strict: they return false at the first invalid character or sequence,
 * leaving what was converted so far in out. The UTF-16 converters cannot fail and put U+FFFD in
 * place of unpaired surrogates or invalid values.
 */
#include "PLUtf.h"

namespace {

// D800 to DFFF are reserved for the halves of UTF-16 pairs and are not characters themselves.
bool IsScalar(uint32_t c) { return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF); }

}  // namespace

bool PLUtilWideToUtf8(const wchar_t* text, std::string& out) {
  out.clear();
  if (!text) return true;
  for (const wchar_t* p = text; *p; ++p) {
    const uint32_t c = static_cast<uint32_t>(*p);
    if (!IsScalar(c)) return false;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // U+20AC becomes E2 82 AC: the top 4 bits, then two groups of 6.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return true;
}

bool PLUtilUtf8ToWide(const std::string& text, std::wstring& out) {
  out.clear();
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    uint32_t c;
    size_t extra;
    uint32_t minimum;
    if (b < 0x80) {
      c = b, extra = 0, minimum = 0;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F, extra = 1, minimum = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F, extra = 2, minimum = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07, extra = 3, minimum = 0x10000;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text fails here, before the loop could read past it.
    if (text.size() - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto cb = static_cast<unsigned char>(text[i + k]);
      if ((cb & 0xC0) != 0x80) return false;
      c = (c << 6) | (cb & 0x3F);
    }
    // A value below minimum was spelled with more bytes than it needs: C0 80 decodes to 0, but two
    // bytes must give at least 80 hex.
    if (c < minimum || !IsScalar(c)) return false;
    out += static_cast<wchar_t>(c);
    i += extra + 1;
  }
  return true;
}

std::wstring PLUtilUtf16ToWide(const uint16_t* units, size_t count) {
  std::wstring out;
  for (size_t i = 0; i < count && units[i] != 0; ++i) {
    const uint32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      // The pair D83D DE00 gives 10000 + F400 + 200 = 1F600 in hex.
      out += static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      out += static_cast<wchar_t>(0xFFFD);
    } else {
      out += static_cast<wchar_t>(u);
    }
  }
  return out;
}

std::u16string PLUtilWideToUtf16(const std::wstring& text) {
  std::u16string out;
  for (wchar_t wc : text) {
    uint32_t c = static_cast<uint32_t>(wc);
    if (!IsScalar(c)) c = 0xFFFD;
    if (c >= 0x10000) {
      // What remains fits in 20 bits, ten for each half: 1F600 leaves F600, which splits into D83D
      // and DE00.
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}
