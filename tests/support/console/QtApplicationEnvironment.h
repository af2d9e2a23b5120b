#pragma once
// The one QApplication of a console test binary. With the xcb platform it runs
// on a private Xvfb and a private session bus of its own (DISPLAY and
// DBUS_SESSION_BUS_ADDRESS point there), which Qt's desktop integration then
// talks to; the offscreen platform needs neither. Register with
// ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment(...)).
#include <gtest/gtest.h>

#include <QString>
#include <memory>

class PrivateSessionBus;
class QApplication;
class QPixmap;
class XvfbServer;

class QtApplicationEnvironment : public ::testing::Environment {
 public:
  enum class Platform { Xcb, Offscreen };
  explicit QtApplicationEnvironment(Platform platform);
  ~QtApplicationEnvironment() override;

  void SetUp() override;
  void TearDown() override;

  static constexpr int kScreenWidth = 1280;
  static constexpr int kScreenHeight = 800;

 private:
  Platform m_Platform;
  std::unique_ptr<XvfbServer> m_Xvfb;
  std::unique_ptr<PrivateSessionBus> m_Bus;
  std::unique_ptr<QApplication> m_Application;
};

// Saves a picture under the build folder (artifacts/ beside the test binary);
// the path, or empty when it could not be written.
QString artifactSave(const QPixmap& picture, const QString& name);
