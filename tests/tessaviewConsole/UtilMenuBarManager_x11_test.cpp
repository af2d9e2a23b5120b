/*
 * Works the tray item as a user does: X pointer clicks land on the docked icon, and the tests
 * watch the window, the context menu and a counter. The manager is set up with two callbacks, one
 * that supplies the window to bring up and one that runs on Quit. Each fixture test has its own
 * manager and starts only when the icon has a place in the tray, since clicks are aimed at that
 * place. The last test uses the process-wide manager and runs the event loop to its end.
 */
#include "UtilMenuBarManager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <X11/Xlib.h>
#include <memory>

#include "ArtifactSave.h"
#include "DBusDaemon.h"
#include "QtApplicationEnvironment.h"
#include "TrayHost.h"
#include "TrayIconProbe.h"
#include "XvfbDesktop.h"

namespace {

// Its private session bus has no tray service, so Qt takes the X tray.
const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new XvfbDesktop(1280, 800));
const auto* const kSessionBus =
    ::testing::AddGlobalTestEnvironment(new DBusDaemonEnvironment(DBusDaemon::Bus::Session));
const auto* const kApplication = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment("xcb"));
// Registered last, so the tray host is set up after the Qt application and torn down before it.
const auto* const kTray = ::testing::AddGlobalTestEnvironment(new TrayHost);

constexpr int kLimitMs = 20000;

// A real click of the X pointer, as a user's.
void click(const QPoint& global, unsigned button) { ASSERT_TRUE(PointerClick(global, button)); }

// The window has no parent, so the caller owns it.
QWidget* windowMake(const QString& title, const QRect& geometry) {
  auto* window = new QWidget;
  window->setWindowTitle(title);
  window->setGeometry(geometry);
  return window;
}

class MenuBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Window.reset(windowMake("console", QRect(200, 150, 400, 300)));
    m_Manager.setupMenuBar([this] { return m_Window.get(); }, [this] { ++m_QuitCount; });
    ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, kLimitMs));
    // Docked once the tray gave the icon its place.
    ASSERT_TRUE(QTest::qWaitFor([this] { return iconCenter() != QPoint(); }, kLimitMs));
  }

  static QRect iconArea() { return TrayIconArea(); }
  // No valid area gives QPoint(), which the waits take as "not docked yet".
  static QPoint iconCenter() { return iconArea().isValid() ? iconArea().center() : QPoint(); }

  // Declared before the manager, so it is destroyed after it and the callbacks never outlive the
  // window.
  std::unique_ptr<QWidget> m_Window;
  UtilMenuBarManager m_Manager;
  int m_QuitCount = 0;
};

TEST_F(MenuBarTest, TrayItemShowsTheMenuBarIcon) {
  QSystemTrayIcon* item = m_Manager.statusItem();
  EXPECT_TRUE(item->isVisible());
  const QImage picture = item->icon().pixmap(32, 32).toImage();
  ASSERT_FALSE(picture.isNull()) << "the SVG icon engine is missing";
  // Each comparison adds 0 or 1. Of the 1024 pixels in a 32 by 32 picture more than 200 must be
  // nearly opaque; an empty drawing gives 0.
  int opaque = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) opaque += qAlpha(picture.pixel(x, y)) > 200;
  EXPECT_GT(opaque, 200) << "the drawing is there";
  const QRect area = iconArea().adjusted(-40, -8, 8, 8);
  // On screen in the tray once the icon has painted: the monitor's blue is there.
  QPixmap shot;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        // Grabbed anew on each try, and kept outside the lambda so that the picture saved below is
        // the last one examined.
        shot = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
        const QImage image = shot.toImage();
        for (int y = 0; y < image.height(); ++y)
          for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The limits on red and green keep out white and grey, whose three channels are about
            // equal.
            if (c.blue() > 180 && c.red() < 90 && c.green() > 80 && c.green() < 140) return true;
          }
        return false;
      },
      kLimitMs));
  // Four times the size, to be looked at.
  const QString path = ArtifactSave(shot.scaled(shot.size() * 4), "tray.png");
  EXPECT_FALSE(path.isEmpty());
}

TEST_F(MenuBarTest, ClickBringsTheClosedWindowBack) {
  m_Window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(m_Window.get()));
  // close() only hides this widget, so the same object can be shown again by the click.
  m_Window->close();
  ASSERT_FALSE(m_Window->isVisible());
  click(iconCenter(), Button1);
  ASSERT_TRUE(QTest::qWaitFor([this] { return m_Window->isVisible(); }, kLimitMs));
  EXPECT_TRUE(QTest::qWaitForWindowActive(m_Window.get()));
  EXPECT_EQ(m_QuitCount, 0);
}

TEST_F(MenuBarTest, DoubleClickBringsTheClosedWindowBack) {
  m_Window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(m_Window.get()));
  m_Window->close();
  int shown = 0;
  // Replaces the fixture's callbacks with one that counts how often the window is asked for. The
  // icon is new as well, so its place has to be awaited again.
  m_Manager.setupMenuBar(
      [&] {
        ++shown;
        return m_Window.get();
      },
      {});
  ASSERT_TRUE(QTest::qWaitFor([] { return iconCenter() != QPoint(); }, kLimitMs));
  click(iconCenter(), Button1);
  click(iconCenter(), Button1);
  // The second click counts too, even when it is reported as a double click: each of them must ask
  // for the window.
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown == 2; }, kLimitMs)) << shown;
  EXPECT_TRUE(m_Window->isVisible());
}

TEST_F(MenuBarTest, ClickBringsAnOpenWindowToTheFront) {
  m_Window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(m_Window.get()));
  // Covers the console's window completely: x 150 to 649 and y 100 to 499 around 200 to 599 and
  // 150 to 449. The point (300, 250) lies in both.
  std::unique_ptr<QWidget> other(windowMake("other", QRect(150, 100, 500, 400)));
  other->show();
  other->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(other.get()));
  click(iconCenter(), Button1);
  EXPECT_TRUE(QTest::qWaitForWindowActive(m_Window.get()));
  // Raised: the console's window is the one under a point the two share.
  EXPECT_TRUE(QTest::qWaitFor([this] { return QApplication::widgetAt(QPoint(300, 250)) == m_Window.get(); }, kLimitMs));
}

TEST_F(MenuBarTest, MinimizedWindowIsRestored) {
  m_Window->showMinimized();
  // Called directly, without a tray click. The minimized state has to be gone on return, while the
  // exposure needs the X server and is awaited.
  m_Manager.handleMenuBarClick();
  EXPECT_FALSE(m_Window->isMinimized());
  EXPECT_TRUE(QTest::qWaitForWindowExposed(m_Window.get()));
}

TEST_F(MenuBarTest, ContextMenuQuitRunsTheTermination) {
  QMenu* menu = m_Manager.statusItem()->contextMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 1);
  EXPECT_EQ(menu->actions()[0]->text(), "Quit");
  click(iconCenter(), Button3);
  ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }, kLimitMs));
  // The menu must be on the screen before the next click, or the click would land on whatever lies
  // there.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
  click(menu->mapToGlobal(menu->actionGeometry(menu->actions()[0]).center()), Button1);
  EXPECT_TRUE(QTest::qWaitFor([this] { return m_QuitCount == 1; }, kLimitMs));
  EXPECT_TRUE(QTest::qWaitFor([menu] { return !menu->isVisible(); }, kLimitMs));
  EXPECT_FALSE(m_Window->isVisible()) << "Quit does not open the window";
}

TEST_F(MenuBarTest, SetupAgainReplacesTheItem) {
  QPointer<QSystemTrayIcon> first = m_Manager.statusItem();
  // Adds 10 instead of 1, so the total tells the callbacks apart: the old one alone would give 1,
  // both together 11.
  m_Manager.setupMenuBar([this] { return m_Window.get(); }, [this] { m_QuitCount += 10; });
  EXPECT_FALSE(first);
  ASSERT_NE(m_Manager.statusItem(), nullptr);
  m_Manager.statusItem()->contextMenu()->actions()[0]->trigger();
  EXPECT_EQ(m_QuitCount, 10);
}

// Set up as the console does; the item goes when the application quits,
// while its windows still exist.
TEST(MenuBarShared, OneItemForTheProcessRemovedAtQuit) {
  UtilMenuBarManager& shared = UtilMenuBarManager::shared();
  EXPECT_EQ(&UtilMenuBarManager::shared(), &shared);
  // The shared manager outlives this test, so the callbacks capture nothing local.
  shared.setupMenuBar([] { return nullptr; }, [] {});
  ASSERT_NE(shared.statusItem(), nullptr);
  EXPECT_TRUE(shared.statusItem()->isVisible());
  // The timer fires only once exec() is running; a direct quit() before that would have no effect
  // and the loop would not end.
  QTimer::singleShot(0, qApp, &QCoreApplication::quit);
  QCoreApplication::exec();
  // Nothing here tells the manager to remove its item, so quitting alone has to do it.
  EXPECT_EQ(shared.statusItem(), nullptr);
}

}  // namespace
