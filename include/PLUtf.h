#pragma once
// Text conversions between the system's wide (UTF-32) strings, UTF-8 and the
// wire's UTF-16.
#include <cstddef>
#include <cstdint>
#include <string>

// False (output unspecified) when a code point is above U+10FFFF or a surrogate.
bool PLUtilWideToUtf8(const wchar_t* text, std::string& out);
// False on malformed UTF-8.
bool PLUtilUtf8ToWide(const std::string& text, std::wstring& out);
// Surrogate pairs become one code point; a lone surrogate becomes U+FFFD.
// Stops at the first 0 unit or after count units.
std::wstring PLUtilUtf16ToWide(const uint16_t* units, size_t count);
// Code points above U+FFFF become surrogate pairs; invalid ones U+FFFD.
std::u16string PLUtilWideToUtf16(const std::wstring& text);
