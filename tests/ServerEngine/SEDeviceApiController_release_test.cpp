// Devices the controller unplugs while their viewer still held something: the
// device layer has the injection code release it, so no key or button stays
// down on the Mac.
#include "ALApiHighLevel2.h"
#include "ALAppleInputKeyboard.h"
#include "ALAppleInputMouse.h"
#include "ALInputTestFixture.h"
#include "FakeKorvidApi.h"
#include "SEDeviceApiController.h"

namespace {

class DeviceRelease : public ALInputTestFixture {
 protected:
  void SetUp() override {
    ALInputTestFixture::SetUp();
    ASSERT_TRUE(m_Controller.DisplayAdapterPlug(0, 0, L"Adapter", 0, false));
  }
  void TearDown() override {
    m_Controller.Close();
    ALInputTestFixture::TearDown();
  }

  FakeKorvidApi m_Api;
  ALApiHighLevel2 m_Api2;
  SEDeviceApiController m_Controller{&m_Api, &m_Api2};
};

}  // namespace

TEST_F(DeviceRelease, HeldKeyIsReleasedWhenTheKeyboardGoes) {
  ASSERT_TRUE(m_Controller.KeyboardPlug());
  ALAppleInputKeyboard::HardwareInputSend(0x1E, 0);  // 'A' down, never released by the viewer
  ASSERT_EQ(PostedTypes(), std::vector<platform::InputEventType>{platform::InputEventType::KeyDown});
  ASSERT_TRUE(m_Controller.KeyboardUnplug());
  EXPECT_EQ(PostedTypes(), (std::vector<platform::InputEventType>{platform::InputEventType::KeyDown,
                                                                  platform::InputEventType::KeyUp}));
}

TEST_F(DeviceRelease, NothingHeldMeansNothingPosted) {
  ASSERT_TRUE(m_Controller.KeyboardPlug());
  ASSERT_TRUE(m_Controller.MousePlug());
  ASSERT_TRUE(m_Controller.KeyboardUnplug());
  ASSERT_TRUE(m_Controller.MouseUnplug());
  EXPECT_TRUE(PostedTypes().empty());
}

TEST_F(DeviceRelease, HeldButtonIsReleasedWhenTheMouseGoes) {
  ASSERT_TRUE(m_Controller.MousePlug());
  ALAppleInputMouse::Write(0, 0, 0, ALAppleInputMouse::kFlagLeftDown);
  ASSERT_TRUE(m_Controller.MouseUnplug());
  const std::vector<platform::InputEventType> types = PostedTypes();
  ASSERT_FALSE(types.empty());
  EXPECT_EQ(types.back(), platform::InputEventType::LeftMouseUp);
}
