#pragma once
// One connected display client as the console sees it after a change of the
// Mac's display arrangement. Texts are cut at 128 characters; a text that long
// has no terminator.
#include <cstddef>
#include <cstdint>

struct SEClientInfo {
  static constexpr size_t kTextLength = 128;

  wchar_t DeviceIdentification[kTextLength];
  wchar_t ClientKind[kTextLength];
  wchar_t DeviceName[kTextLength];
  int16_t IdentificationWord;
  wchar_t SectionName[kTextLength];
  uint32_t Unused;
  int32_t ConnectorIndex;
  uint64_t Reserved;
};
