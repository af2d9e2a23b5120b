/*
 * Sends scan codes, undo and redo through the keyboard code and checks the key events that reach
 * the fixture's recorder. The functions are called without an object, so the record of held keys
 * lasts from one call to the next until a key goes up or KeysRelease runs.
 */
#include <gtest/gtest.h>

#include "ALAppleInputKeyboard.h"
#include "ALInputTestFixture.h"

using platform::InputEventType;
using platform::InputTap;

namespace {

class KeyboardTest : public ALInputTestFixture {};

// The extended table is reached in two ways: {72, 1} by flag and {0xE048, 0} by prefix both give
// 126, while plain 72 is a different key, 91.
struct ScanCase {
  int32_t scanCode;
  uint32_t flags;
  // The mark for a dropped key cannot be 0, which is a real key code: scan code 30 gives it.
  int keyCode;  // -1: dropped
};

// Plain keys, the extended table (flag and E0 prefix), and the keys the plain
// table lacked (function keys, keypad, ISO key), by position.
const ScanCase kScanCases[] = {
    {30, 0, 0},       {1, 0, 53},       {28, 0, 36},      {29, 0, 59},      {42, 0, 56},      {54, 0, 60},
    {56, 0, 58},      {57, 0, 49},      {55, 0, 67},      {0xE048, 0, 126}, {72, 1, 126},     {81, 1, 121},
    {83, 1, 117},     {0xE01C, 0, 76},  {0xE01D, 0, 62},  {0xE038, 0, 61},  {0xE035, 0, 75},  {0xE05B, 0, 55},
    {0xE05C, 0, 54},  {0xE047, 0, 115}, {0xE04F, 0, 119}, {0xE052, 0, 114}, {0xE053, 0, 117}, {0xE05D, 0, 110},
    {0xE037, 0, 105}, {0xE020, 0, 74},  {0xE02E, 0, 73},  {0xE030, 0, 72},  {59, 0, 122},     {60, 0, 120},
    {61, 0, 99},      {62, 0, 118},     {63, 0, 96},      {64, 0, 97},      {65, 0, 98},      {66, 0, 100},
    {67, 0, 101},     {68, 0, 109},     {87, 0, 103},     {88, 0, 111},     {69, 0, 71},      {71, 0, 89},
    {72, 0, 91},      {73, 0, 92},      {74, 0, 78},      {75, 0, 86},      {76, 0, 87},      {77, 0, 88},
    {78, 0, 69},      {79, 0, 83},      {80, 0, 84},      {81, 0, 85},      {82, 0, 82},      {83, 0, 65},
    {86, 0, 10},      {100, 0, -1},     {84, 0, -1},      {0xE07F, 0, -1},  {0x1E1E, 0, -1},  {99, 1, -1},
};

TEST_F(KeyboardTest, ScanCodesMapToKeyCodesOrAreDropped) {
  for (const ScanCase& c : kScanCases) {
    SCOPED_TRACE(testing::Message() << "scan 0x" << std::hex << c.scanCode << " flags " << c.flags);
    m_Recorder.Clear();
    ALAppleInputKeyboard::HardwareInputSend(c.scanCode, c.flags);
    // The key goes up again at once, so no key stays held into the next case. A dropped code must
    // post neither half.
    ALAppleInputKeyboard::HardwareInputSend(c.scanCode, c.flags | ALAppleInputKeyboard::kFlagKeyUp);
    const auto posted = Posted();
    if (c.keyCode < 0) {
      EXPECT_TRUE(posted.empty());
      continue;
    }
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].event.type, InputEventType::KeyDown);
    EXPECT_EQ(posted[1].event.type, InputEventType::KeyUp);
    for (const auto& p : posted) {
      EXPECT_EQ(p.event.keyCode, c.keyCode);
      EXPECT_EQ(p.tap, InputTap::Hid);
      EXPECT_EQ(p.event.sourceState, platform::InputSourceState::HidSystem);
    }
  }
}

TEST_F(KeyboardTest, UnmappedScanCodeWritesItsLine) {
  ALAppleInputKeyboard::HardwareInputSend(100, 0);
  EXPECT_TRUE(Posted().empty());
  EXPECT_TRUE(m_Log.Contains("ALAppleInputKeyboard::HardwareInputSend failed! Unmapped ScanCode:0x64 Flags:0x0"));
}

// Key down posts the current flags with the alpha-shift bit flipped, and key up posts nothing, so
// four calls give two events. Shift alone becomes Shift with alpha shift, and the second press
// takes that bit away again while Shift stays.
TEST_F(KeyboardTest, CapsLockTogglesAlphaShiftOnKeyDownOnly) {
  m_Recorder.FlagsStateSet(platform::INPUT_FLAG_SHIFT);
  ALAppleInputKeyboard::HardwareInputSend(58, 0);
  ALAppleInputKeyboard::HardwareInputSend(58, ALAppleInputKeyboard::kFlagKeyUp);
  m_Recorder.FlagsStateSet(platform::INPUT_FLAG_SHIFT | platform::INPUT_FLAG_ALPHA_SHIFT);
  ALAppleInputKeyboard::HardwareInputSend(58, 0);
  ALAppleInputKeyboard::HardwareInputSend(58, ALAppleInputKeyboard::kFlagKeyUp);
  const auto posted = Posted();
  ASSERT_EQ(posted.size(), 2u);
  for (const auto& p : posted) {
    EXPECT_EQ(p.event.type, InputEventType::FlagsChanged);
    EXPECT_EQ(p.event.keyCode, 57);
  }
  EXPECT_EQ(posted[0].event.flags, platform::INPUT_FLAG_SHIFT | platform::INPUT_FLAG_ALPHA_SHIFT);
  EXPECT_EQ(posted[1].event.flags, platform::INPUT_FLAG_SHIFT);
}

// Both use key code 6, down and up. Redo differs from undo by one more flag bit, 0x20000, which
// must be on both of its events.
TEST_F(KeyboardTest, UndoAndRedoPostCommandZ) {
  ALAppleInputKeyboard::UndoEventPost();
  ALAppleInputKeyboard::RedoEventPost();
  const auto posted = Posted();
  ASSERT_EQ(posted.size(), 4u);
  const uint64_t flags[] = {0x100000, 0x100000, 0x120000, 0x120000};
  const InputEventType types[] = {InputEventType::KeyDown, InputEventType::KeyUp, InputEventType::KeyDown,
                                  InputEventType::KeyUp};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(posted[i].event.keyCode, 6);
    EXPECT_EQ(posted[i].event.flags, flags[i]);
    EXPECT_EQ(posted[i].event.type, types[i]);
  }
}

// A has already gone up, so the release covers just the two keys still down: scan code 42 as key
// 56 and 0xE048 as key 126.
TEST_F(KeyboardTest, HeldKeysAreReleasedOnUnplug) {
  ALAppleInputKeyboard::HardwareInputSend(42, 0);                                 // Shift down
  ALAppleInputKeyboard::HardwareInputSend(30, 0);                                 // A down
  ALAppleInputKeyboard::HardwareInputSend(30, ALAppleInputKeyboard::kFlagKeyUp);  // A up
  ALAppleInputKeyboard::HardwareInputSend(0xE048, 0);                             // Up down
  m_Recorder.Clear();
  ALAppleInputKeyboard::KeysRelease();
  const auto posted = Posted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].event.keyCode, 56);
  EXPECT_EQ(posted[1].event.keyCode, 126);
  for (const auto& p : posted) EXPECT_EQ(p.event.type, InputEventType::KeyUp);
  m_Recorder.Clear();
  // The first call emptied the record of held keys; a second one must not send the key-up events
  // again.
  ALAppleInputKeyboard::KeysRelease();
  EXPECT_TRUE(Posted().empty());
}

// With the recorder marked unavailable, a plain key and the undo shortcut are both tried, since
// they enter through different functions.
TEST_F(KeyboardTest, NothingIsPostedWithoutAnEventSystem) {
  m_Recorder.AvailableSet(false);
  ALAppleInputKeyboard::HardwareInputSend(30, 0);
  ALAppleInputKeyboard::UndoEventPost();
  EXPECT_TRUE(Posted().empty());
}

}  // namespace
