/*
 * Drives the tooltip with pointer moves on a virtual X display: the cursor enters or leaves a
 * button, the manager attached to it reacts, and the test watches the popover come and go. The
 * fixture parks the pointer outside the window before and after each test, so moving it onto the
 * control is a true entry. Guarded pointers turn null when their object is destroyed, which is how
 * the tests tell a deleted popover or manager from a hidden one.
 */
#include "UtilCustomTooltip.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <X11/Xlib.h>
#include <memory>

#include "ArtifactSave.h"
#include "DBusDaemon.h"
#include "QtApplicationEnvironment.h"
#include "XvfbDesktop.h"

namespace {

// Registered first because the "xcb" application needs a running X server when it starts; teardown
// in reverse order ends the application before its display.
const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new XvfbDesktop(1280, 800));
const auto* const kSessionBus =
    ::testing::AddGlobalTestEnvironment(new DBusDaemonEnvironment(DBusDaemon::Bus::Session));
const auto* const kApplication = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment("xcb"));

// An upper limit, not a delay: the waits return as soon as their condition holds.
constexpr int kLimitMs = 20000;
const QString kShort = "Permission will reflect instantly after being granted.";
const QString kLong =
    "Retina resolution has no effect on this X desktop: X has no per-monitor scaling, so a viewer's monitor always "
    "has one desktop pixel per viewer pixel. For larger text and icons on a high-density viewer, set the VIEWER "
    "resolution to half of its native resolution.";

// A window placed well inside the screen, with one control in its middle.
class TooltipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pointerPark();
    m_Window = std::make_unique<QWidget>();
    m_Window->setWindowTitle("tooltip");
    m_Window->setGeometry(300, 250, 420, 260);
    QPalette palette = m_Window->palette();
    // Differs from the 0xfa grey that the screenshot test looks for, so the window behind cannot
    // pass for the popover.
    palette.setColor(QPalette::Window, QColor(0xec, 0xec, 0xec));
    m_Window->setPalette(palette);
    m_Window->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(m_Window.get());
    // Owned by the window through its parent. A test may still delete it earlier, since a
    // destroyed child leaves its parent's list.
    m_Control = new QPushButton("Start", m_Window.get());
    layout->addWidget(m_Control, 0, Qt::AlignCenter);
    m_Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_Window.get()));
  }

  void TearDown() override { pointerPark(); }

  static void pointerPark() { QCursor::setPos(5, 5); }
  void pointerOnControl() { QCursor::setPos(m_Control->mapToGlobal(m_Control->rect().center())); }
  void pointerOnWindowCorner() { QCursor::setPos(m_Window->mapToGlobal(QPoint(10, 10))); }

  // Events are handled while waiting. On a timeout the failure is recorded but the test goes on,
  // and the result may be null, so callers assert the pointer before using it.
  QWidget* popoverAwait(InstantTooltipManager* manager) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return manager->popover() && manager->popover()->isVisible(); }, kLimitMs));
    return manager->popover();
  }

  std::unique_ptr<QWidget> m_Window;
  QPushButton* m_Control = nullptr;
};

TEST_F(TooltipTest, ShownAboveTheControlOnEntryAndDroppedOnExit) {
  // A disabled control must show its tooltip just like an enabled one.
  for (bool enabled : {true, false}) {
    SCOPED_TRACE(enabled ? "enabled control" : "disabled control");
    m_Control->setEnabled(enabled);
    InstantTooltipManager* manager = InstantTooltipManager::attach(m_Control, kShort);
    EXPECT_EQ(manager->popover(), nullptr);
    QPointer<QWidget> previous;
    // The second round proves that leaving resets the manager, so that a new entry builds a
    // popover again.
    for (int hover = 0; hover < 2; ++hover) {
      pointerOnControl();
      QPointer<QWidget> popover = popoverAwait(manager);
      ASSERT_TRUE(popover);
      EXPECT_TRUE(popover->isWindow());
      EXPECT_FALSE(previous) << "each entry builds a new popover";
      const QRect control(m_Control->mapToGlobal(QPoint(0, 0)), m_Control->size());
      // QRect::bottom() is top + height - 1. A popover at top 100 with height 30 has bottom 129,
      // so the control must begin at 130: they touch without gap or overlap.
      EXPECT_EQ(popover->geometry().bottom() + 1, control.top());
      // center() rounds to whole pixels, so odd and even widths can differ by one.
      EXPECT_NEAR(popover->geometry().center().x(), control.center().x(), 1);
      const QLabel* label = popover->findChild<QLabel*>("instantTooltipLabel");
      EXPECT_EQ(label->text(), kShort);
      EXPECT_EQ(label->font().pixelSize(), 11);
      EXPECT_TRUE(label->wordWrap());
      EXPECT_EQ(label->pos(), QPoint(8, 6));
      // The label starts 8 pixels in, so 16 in total leaves the same 8 on the right.
      EXPECT_EQ(popover->width(), label->width() + 16);
      // This point is still inside the window but off the centred button, so the pointer leaves
      // only the control.
      pointerOnWindowCorner();
      ASSERT_TRUE(QTest::qWaitFor([&] { return !popover; }, kLimitMs));
      EXPECT_EQ(manager->popover(), nullptr);
      previous = popover;
    }
    InstantTooltipManager::detach(m_Control);
  }
}

TEST_F(TooltipTest, LongTextWrapsWithinTwoHundredPoints) {
  InstantTooltipManager* manager = InstantTooltipManager::attach(m_Control, kLong);
  pointerOnControl();
  QWidget* popover = popoverAwait(manager);
  ASSERT_NE(popover, nullptr);
  const QLabel* label = popover->findChild<QLabel*>("instantTooltipLabel");
  EXPECT_LE(label->width(), 200);
  // Together with the limit of 200 this shows that the text uses the available width instead of
  // wrapping much too early.
  EXPECT_GT(label->width(), 150);
  const int lineHeight = QFontMetrics(label->font()).lineSpacing();
  EXPECT_GE(label->height(), 6 * lineHeight);
  // The label shows all of its text at its width.
  EXPECT_EQ(label->heightForWidth(label->width()), label->height());
  // The label begins 6 pixels below the top; 12 would cover equal margins above and below, and the
  // strict comparison demands some height beyond them.
  EXPECT_GT(popover->height(), label->height() + 12);
}

TEST_F(TooltipTest, ClosedWhenTheApplicationStopsBeingActive) {
  // The application has to be active first, or there would be no change of state to close the
  // popover.
  m_Window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(m_Window.get()));
  ASSERT_EQ(QGuiApplication::applicationState(), Qt::ApplicationActive);
  InstantTooltipManager* manager = InstantTooltipManager::attach(m_Control, kShort);
  pointerOnControl();
  QPointer<QWidget> popover = popoverAwait(manager);
  ASSERT_TRUE(popover);

  // Another program's window takes the keyboard focus.
  Display* other = XOpenDisplay(nullptr);
  // A second connection counts as another client for the X server, so focus on its window is focus
  // lost by the whole Qt application.
  ASSERT_NE(other, nullptr);
  const Window window = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 50, 50, 0, 0, 0);
  // Selected before mapping, or the resulting event could be missed and XWindowEvent would block.
  // The wait itself is needed because X refuses focus to a window that is not viewable.
  XSelectInput(other, window, StructureNotifyMask);
  XMapWindow(other, window);
  XEvent event;
  XWindowEvent(other, window, StructureNotifyMask, &event);
  XSetInputFocus(other, window, RevertToParent, CurrentTime);
  // Sends the buffered requests and waits until the server has handled them.
  XSync(other, False);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !popover; }, kLimitMs));
  EXPECT_NE(QGuiApplication::applicationState(), Qt::ApplicationActive);
  // Comes after the checks, since closing the connection destroys the window that holds the focus.
  XCloseDisplay(other);
}

TEST_F(TooltipTest, RemovedWithItsManager) {
  // No events are processed between the two calls and the check, so the old manager has to be
  // destroyed within attach itself.
  QPointer<InstantTooltipManager> first = InstantTooltipManager::attach(m_Control, "first");
  QPointer<InstantTooltipManager> second = InstantTooltipManager::attach(m_Control, "second");
  EXPECT_FALSE(first) << "attaching replaces and destroys the old manager";
  EXPECT_EQ(InstantTooltipManager::attached(m_Control), second.data());
  pointerOnControl();
  QPointer<QWidget> popover = popoverAwait(second);
  ASSERT_TRUE(popover);
  EXPECT_EQ(popover->findChild<QLabel*>()->text(), "second");

  InstantTooltipManager::detach(m_Control);
  EXPECT_FALSE(second);
  EXPECT_FALSE(popover) << "an open popover closes with its manager";
  EXPECT_EQ(InstantTooltipManager::attached(m_Control), nullptr);
  // Without a manager the control no longer reacts to the pointer.
  pointerOnWindowCorner();
  // Leaving and coming back makes a new entry. Waiting for underMouse() proves that Qt has handled
  // it; without that, a missing popover could just mean the event was still on its way.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !m_Control->underMouse(); }, kLimitMs));
  pointerOnControl();
  ASSERT_TRUE(QTest::qWaitFor([&] { return m_Control->underMouse(); }, kLimitMs));
  // With the manager gone there is nothing to ask for a popover, so the windows are searched by
  // object name.
  for (QWidget* window : QApplication::topLevelWidgets())
    EXPECT_FALSE(window->objectName() == "instantTooltip" && window->isVisible());
}

TEST_F(TooltipTest, DestroyedWithItsView) {
  QPointer<InstantTooltipManager> manager = InstantTooltipManager::attach(m_Control, kShort);
  pointerOnControl();
  QPointer<QWidget> popover = popoverAwait(manager);
  ASSERT_TRUE(popover);
  // Only the control is deleted, and its window stays. Manager and popover must be gone at once,
  // with no event loop in between.
  delete m_Control;
  EXPECT_FALSE(manager);
  EXPECT_FALSE(popover);
}

TEST_F(TooltipTest, ScreenshotOfATooltip) {
  InstantTooltipManager* manager = InstantTooltipManager::attach(m_Control, kLong);
  pointerOnControl();
  QWidget* popover = popoverAwait(manager);
  ASSERT_NE(popover, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
  // The popover and its control joined, with a margin around them, in desktop coordinates.
  // Subtracting the top left corner of this area turns a desktop point into a pixel of the shot.
  const QRect area = popover->geometry().united(QRect(m_Control->mapToGlobal(QPoint(0, 0)), m_Control->size()))
                         .adjusted(-30, -20, 30, 20);
  QPixmap shot;
  // The X server shows the popover once it has painted.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // Grabbed anew on each try, since an exposed window may not be painted yet. The probe is 3
        // rows below the popover's top; with the margin of 20 above it, that is row 23 of the
        // shot.
        shot = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
        const QPoint inside = popover->geometry().center() - area.topLeft();
        return shot.toImage().pixelColor(inside.x(), popover->geometry().top() + 3 - area.y()) == QColor(0xfa, 0xfa, 0xfa) &&
               inside.x() > 0;
      },
      kLimitMs));
  const QString path = ArtifactSave(shot, "tooltip.png");
  ASSERT_FALSE(path.isEmpty());
  std::printf("screenshot: %s\n", qPrintable(path));
}

}  // namespace
