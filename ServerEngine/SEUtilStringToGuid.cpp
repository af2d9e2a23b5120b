/*
 * Reads GUID text two hex digits at a time, with dashes required at fixed places, and on each
 * failure traces the cause and leaves the output zeroed.
 */
#include "SEUtilStringToGuid.h"

#include <algorithm>
#include <string>

#include "SEUtil.h"

namespace {

int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// Dashes after the 4th, 6th, 8th and 10th byte.
bool Parse(std::wstring text, PLGuid& guid) {
  // After both checks exactly 36 characters remain, 32 digits and 4 dashes, which keeps every
  // index below in range.
  if (text.size() == 38 && text.front() == L'{' && text.back() == L'}') text = text.substr(1, 36);
  if (text.size() != 36) return false;
  size_t position = 0;
  for (size_t byte = 0; byte < guid.size(); ++byte) {
    if (byte == 4 || byte == 6 || byte == 8 || byte == 10) {
      if (text[position] != L'-') return false;
      ++position;
    }
    const int high = HexValue(text[position]);
    const int low = HexValue(text[position + 1]);
    if (high < 0 || low < 0) return false;
    // The pair 7F gives 7 * 16 + 15 = 127.
    guid[byte] = static_cast<uint8_t>(high * 16 + low);
    position += 2;
  }
  return true;
}

}  // namespace

bool SEUtilStringToGuid(const wchar_t* text, PLGuid& guid) {
  guid.fill(0);
  if (!text || !Parse(text, guid)) {
    // Parse may have stored some bytes before it met a bad character.
    guid.fill(0);
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEUtilStringToGuid failed! CFUUIDCreateFromString\n");
    return false;
  }
  if (std::all_of(guid.begin(), guid.end(), [](uint8_t b) { return b == 0; })) {
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEUtilStringToGuid failed! GUID_NULL\n");
    return false;
  }
  return true;
}
