/*
 * Brings up what the QApplication needs before creating it, and takes it down in the opposite
 * order. For xcb that is an X server and a session bus; a failed assertion leaves SetUp before the
 * application exists.
 */
#include "QtApplicationEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <cstdlib>

#include "PrivateSessionBus.h"
#include "XvfbServer.h"

namespace {
// QApplication keeps referring to argc and argv for its whole life, so they cannot be locals of
// SetUp.
int g_Argc = 1;
char g_Name[] = "tessaview_console_test";
char* g_Argv[] = {g_Name, nullptr};
}  // namespace

QtApplicationEnvironment::QtApplicationEnvironment(Platform platform) : m_Platform(platform) {}

QtApplicationEnvironment::~QtApplicationEnvironment() = default;

void QtApplicationEnvironment::SetUp() {
  if (m_Platform == Platform::Xcb) {
    m_Xvfb = std::make_unique<XvfbServer>(kScreenWidth, kScreenHeight);
    ASSERT_TRUE(m_Xvfb->Running()) << "Xvfb did not start";
    m_Bus = std::make_unique<PrivateSessionBus>();
    m_Bus->SetUp();
    ASSERT_TRUE(m_Bus->Running());
  }
  // Qt reads this when the application is constructed; set later, it would have no effect.
  setenv("QT_QPA_PLATFORM", m_Platform == Platform::Xcb ? "xcb" : "offscreen", 1);
  m_Application = std::make_unique<QApplication>(g_Argc, g_Argv);
}

void QtApplicationEnvironment::TearDown() {
  // The application goes first, while the display and bus it is connected to still run.
  m_Application.reset();
  m_Bus.reset();
  m_Xvfb.reset();
}

QString artifactSave(const QPixmap& picture, const QString& name) {
  const QString folder = QCoreApplication::applicationDirPath() + "/artifacts";
  const QString path = folder + "/" + name;
  if (!QDir().mkpath(folder) || !picture.save(path)) return {};
  return path;
}
