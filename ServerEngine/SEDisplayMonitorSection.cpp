/*
 * Fills, copies and compares the settings that decide what picture a connection receives.
 * SectionInit gathers them from the connection and its stored wall placement, and SettingsSet
 * takes them ready made. Both make the width even, so sections filled either way can be compared
 * field by field. The name is held apart from the settings and compared on its own.
 */
#include "SEDisplayMonitorSection.h"

#include "ItsviewServerCommService.h"
#include "SEUtil.h"
#include "SISettingsDisplay.h"

namespace {

// Clears the lowest bit, which rounds an odd width down: 1367 becomes 1366, and 1366 stays.
int32_t Even(int32_t width) { return width & ~1; }

}  // namespace

void SEDisplayMonitorSection::SectionInit(ItsviewServerCommServiceDesktop* desktop, bool videoWallSwitch) {
  int32_t encodingType = 0, quality = 0, subsampling = 0, fragmentCount = 0;
  bool enforced = false, updateRects = true;
  desktop->EncoderSettingsGet(encodingType, enforced, quality, subsampling);
  // Takes the encoding type as input, so it has to follow EncoderSettingsGet.
  desktop->FragmentSettingsGet(encodingType, fragmentCount, updateRects);

  const std::wstring& identification = desktop->CommonGet()->DeviceIdentificationGet();
  SIVideoWallPlacement placement;
  // Emptied first, so a name from an earlier call cannot survive the lookup.
  m_Name.clear();
  SISettingsDisplay::WallPlacementGet(identification, placement, m_Name);

  // A section named like the client itself shows that client's own monitor, so it covers the
  // requested resolution from the origin without rotation. Any other name takes size, offset and
  // rotation from the placement.
  if (NameEquals(identification)) {
    Width = desktop->ResolutionWidthGet(0);
    Height = desktop->ResolutionHeightGet(0);
    OffsetX = OffsetY = Rotation = 0;
  } else {
    Width = placement.Width;
    Height = placement.Height;
    OffsetX = placement.OriginX;
    OffsetY = placement.OriginY;
    Rotation = placement.Rotation;
  }
  // The switch governs the picture adjustments and the quality, not the geometry, which the name
  // has already decided.
  if (videoWallSwitch) {
    Brightness = placement.Brightness;
    Contrast = placement.Contrast;
    MirrorFlip = placement.MirrorFlip != 0;
    Quality = placement.CompressionQuality;
  } else {
    Brightness = Contrast = 0;
    MirrorFlip = false;
    Quality = quality;
  }
  Subsampling = subsampling;
  EncodingType = encodingType;
  EncodingEnforced = enforced;
  FragmentCount = fragmentCount;
  UpdateRects = updateRects;
  Width = Even(Width);
  SectionTrace(16, L"INITIALIZE -");
}

// Takes a copy, so the width can be rounded without touching the caller's settings.
void SEDisplayMonitorSection::SettingsSet(SEDisplayMonitorSectionSettings settings) {
  settings.Width = Even(settings.Width);
  // The cast assigns the settings part alone and leaves m_Name as it was.
  static_cast<SEDisplayMonitorSectionSettings&>(*this) = settings;
}

void SEDisplayMonitorSection::SettingsGet(SEDisplayMonitorSectionSettings& settings) const { settings = *this; }

bool SEDisplayMonitorSection::SettingsEqual(const SEDisplayMonitorSectionSettings& s) const {
  return Width == s.Width && Height == s.Height && OffsetX == s.OffsetX && OffsetY == s.OffsetY &&
         Rotation == s.Rotation && Brightness == s.Brightness && Contrast == s.Contrast && MirrorFlip == s.MirrorFlip &&
         Quality == s.Quality && Subsampling == s.Subsampling && EncodingType == s.EncodingType &&
         UpdateRects == s.UpdateRects;
}

bool SEDisplayMonitorSection::NameEquals(const std::wstring& name) const {
  return SEUtilStringEqualNoCase(m_Name.c_str(), m_Name.size(), name.c_str(), name.size());
}

void SEDisplayMonitorSection::SectionTrace(uint32_t level, const wchar_t* prefix) const {
  // Tested before the call, so a disabled level costs no text conversion.
  if ((SEUtilDebugLevelGet() & level) == 0) return;
  SEUtilDebugTrace(level,
                   L"%s DISPLAY:%s\n                 Width:%d Height:%d OffsetX:%d OffsetY:%d Rotation:%d\n"
                   L"                 Quality:%d Subsampling:%d EncodingType:%d FragmentCount:%d UpdateRects:%d\n"
                   L"                 Brightness:%d Contrast:%d MirrorFlip:%d\n",
                   SEUtilWideToUtf8(prefix).c_str(), SEUtilWideToUtf8(m_Name.c_str()).c_str(), Width, Height,
                   OffsetX, OffsetY, Rotation, Quality, Subsampling, EncodingType, FragmentCount,
                   static_cast<int>(UpdateRects), Brightness, Contrast, static_cast<int>(MirrorFlip));
}
