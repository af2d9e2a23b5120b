/*
 * Drives a ToastQueueManager on a real window under a virtual X display and judges it by the child
 * widgets it puts there. enqueueToast() only posts a message; the append runs when the event loop
 * turns, and the toast then goes on the window that the callback supplies. Tests therefore run the
 * loop with bounded waits and look toasts up by object name and label text. Those that hold a
 * toast for a minute end with it still on screen.
 */
#include "ToastQueueManager.h"

#include <gtest/gtest.h>

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <memory>
#include <thread>

#include "ArtifactSave.h"
#include "DBusDaemon.h"
#include "QtApplicationEnvironment.h"
#include "XvfbDesktop.h"

namespace {

// googletest sets environments up in the order they were added and tears them down in reverse. The
// display must come first, because the xcb application connects to it on starting.
const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new XvfbDesktop(1280, 800));
const auto* const kSessionBus =
    ::testing::AddGlobalTestEnvironment(new DBusDaemonEnvironment(DBusDaemon::Bus::Session));
const auto* const kApplication = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment("xcb"));

// Short phases keep the tests quick; the waits below are bounded far above them.
constexpr ToastTiming kQuick{40, 150, 40};
// An upper bound, not a delay: qWaitFor returns as soon as its condition holds.
constexpr int kLimitMs = 20000;

// Returns null while no such toast exists, which lets callers use it as a wait condition. Every
// child named "toast" must hold a "toastLabel", since the label is used unchecked.
QWidget* toastOf(QWidget* content, const QString& text) {
  for (QWidget* toast : content->findChildren<QWidget*>("toast", Qt::FindDirectChildrenOnly))
    if (toast->findChild<QLabel*>("toastLabel")->text() == text) return toast;
  return nullptr;
}

// Runs the appends posted so far.
void appendsRun(ToastQueueManager& manager) { QCoreApplication::sendPostedEvents(&manager, QEvent::MetaCall); }

QStringList toastTexts(QWidget* content) {
  QStringList texts;
  for (QWidget* toast : content->findChildren<QWidget*>("toast", Qt::FindDirectChildrenOnly))
    texts << toast->findChild<QLabel*>("toastLabel")->text();
  return texts;
}

class ToastQueueManagerTest : public ::testing::Test {
 protected:
  // The position checks below rely on this 600 by 400 size. The wait matters because a message
  // without a shown window is dropped.
  void SetUp() override {
    m_Window = std::make_unique<QWidget>();
    m_Window->setWindowTitle("toast");
    m_Window->resize(600, 400);
    m_Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_Window.get()));
  }

  // Runs the loop until the manager is idle, noting each change of the toasts
  // on screen (empty moments left out).
  QList<QStringList> recordUntilIdle(ToastQueueManager& manager) {
    appendsRun(manager);  // so that idle means done
    QList<QStringList> seen;
    const bool idle = QTest::qWaitFor(
        [&] {
          const QStringList now = toastTexts(m_Window.get());
          // Only a change is noted, so two equal toasts in a row would count as one entry.
          if (!now.isEmpty() && (seen.isEmpty() || seen.last() != now)) seen << now;
          // All three must hold: the widget is gone, no toast is in progress and none waits.
          // Between two toasts the window can be empty while messages are still queued.
          return now.isEmpty() && !manager.isShowing() && manager.queuedCount() == 0;
        },
        kLimitMs);
    EXPECT_TRUE(idle);
    return seen;
  }

  std::unique_ptr<QWidget> m_Window;
};

TEST_F(ToastQueueManagerTest, WidthFollowsCharacterCountWithinBounds) {
  struct Row {
    int characters;
    int width;
  };
  // The widths fit 8 pixels a character plus 60, held between 220 and 400. 30 characters give 300;
  // 60 would give 540 and are cut to 400; 5 would give 100 and are raised to 220.
  for (const Row& row : {Row{5, 220}, Row{30, 300}, Row{60, 400}, Row{0, 220}}) {
    SCOPED_TRACE(row.characters);
    const QString message(row.characters, QChar('x'));
    ToastQueueManager manager([this] { return m_Window.get(); }, kQuick);
    manager.enqueueToast(message);
    QWidget* toast = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (toast = toastOf(m_Window.get(), message)) != nullptr; }, kLimitMs));
    EXPECT_EQ(toast->width(), row.width);
    EXPECT_EQ(toast->height(), 46);
    // Centred in the window: a 300 wide toast starts at 150. Its lower edge stays 40 above the
    // window's.
    EXPECT_EQ(toast->x(), (600 - row.width) / 2);
    EXPECT_EQ(toast->y() + toast->height(), 400 - 40);
    const QLabel* label = toast->findChild<QLabel*>("toastLabel");
    EXPECT_EQ(label->x(), 20);
    EXPECT_EQ(label->width(), row.width - 40);
    EXPECT_EQ(label->y(), (toast->height() - label->height()) / 2);
    EXPECT_EQ(label->font().pixelSize(), 15);
    EXPECT_EQ(label->font().weight(), QFont::Medium);
    // Lets this toast finish, so the next row starts with an empty window.
    recordUntilIdle(manager);
  }
}

// The literals are split because a hex escape takes in every hex digit after it: without the gap,
// the "e" and the "ab" would become part of the escape before them.
TEST_F(ToastQueueManagerTest, CharactersAreCountedAsTheUserSeesThem) {
  // Five user-visible characters in eleven UTF-16 units: two flags and a
  // decomposed accent.
  const QString message = QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA" "e\xCC\x81" "ab") +
                          QString::fromUtf8("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7");
  EXPECT_EQ(ToastQueueManager::toastSize(message).width(), 220);
  // 25 characters fall between the bounds, so here the count itself decides the width: 25 * 8 + 60
  // = 260.
  EXPECT_EQ(ToastQueueManager::toastSize(QString(25, 'x')).width(), 260);
}

TEST_F(ToastQueueManagerTest, LongMessageWrapsAndTheToastGrows) {
  const QString message = QString("Viewer disconnected from the display. ").repeated(6).trimmed();
  ToastQueueManager manager([this] { return m_Window.get(); }, kQuick);
  manager.enqueueToast(message);
  QWidget* toast = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (toast = toastOf(m_Window.get(), message)) != nullptr; }, kLimitMs));
  const QLabel* label = toast->findChild<QLabel*>("toastLabel");
  EXPECT_EQ(toast->width(), 400);
  EXPECT_EQ(label->width(), 360);
  // More than two lines high, which proves that the text wrapped within the 360 left by the side
  // margins.
  EXPECT_GT(label->height(), 2 * QFontMetrics(label->font()).height());
  EXPECT_EQ(toast->height(), label->height() + 24);
  // The lower edge is where a one-line toast has it, so the extra height goes upwards.
  EXPECT_EQ(toast->y() + toast->height(), 400 - 40);
  recordUntilIdle(manager);
}

TEST_F(ToastQueueManagerTest, ThreeToastsAppearOneAfterAnotherInOrder) {
  ToastQueueManager manager([this] { return m_Window.get(); }, kQuick);
  manager.enqueueToast("first");
  manager.enqueueToast("second");
  // Joining the thread before the loop runs puts its message behind the other two. Each recorded
  // entry holds a single text, so no two toasts were ever seen together.
  std::thread([&manager] { manager.enqueueToast("third"); }).join();
  const QList<QStringList> seen = recordUntilIdle(manager);
  EXPECT_EQ(seen, (QList<QStringList>{{"first"}, {"second"}, {"third"}}));
}

TEST_F(ToastQueueManagerTest, ToastFadesInHoldsAndFadesOut) {
  ToastQueueManager manager([this] { return m_Window.get(); }, ToastTiming{100, 300, 100});
  manager.enqueueToast("fading");
  QWidget* toast = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (toast = toastOf(m_Window.get(), "fading")) != nullptr; }, kLimitMs));
  // The opacity effect belongs to the toast and dies with it. The pointer turns null at that
  // moment, so the fade-out wait must test it before reading the opacity.
  QPointer<QWidget> alive(toast);
  auto* opacity = qobject_cast<QGraphicsOpacityEffect*>(toast->graphicsEffect());
  ASSERT_NE(opacity, nullptr);
  EXPECT_LT(opacity->opacity(), 1.0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return opacity->opacity() == 1.0; }, kLimitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !alive || opacity->opacity() < 1.0; }, kLimitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !alive; }, kLimitMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !manager.isShowing(); }, kLimitMs));
}

TEST_F(ToastQueueManagerTest, MessageWithoutShownWindowIsDroppedAndDoesNotBlock) {
  struct Row {
    const char* name;
    bool nullWindow;
  };
  for (const Row& row : {Row{"hidden window", false}, Row{"no window", true}}) {
    SCOPED_TRACE(row.name);
    bool present = true;
    // The callback reads "present" on each call, so the test can take the window away and give it
    // back after the manager is built.
    ToastQueueManager manager([&]() -> QWidget* { return present ? m_Window.get() : nullptr; }, kQuick);
    if (row.nullWindow)
      present = false;
    else
      m_Window->hide();
    manager.enqueueToast("dropped one");
    manager.enqueueToast("dropped two");
    appendsRun(manager);
    // Zero waiting shows that the messages were discarded, not saved for a later window; the final
    // record confirms it by holding only "shown".
    EXPECT_EQ(manager.queuedCount(), 0);
    EXPECT_FALSE(manager.isShowing());
    present = true;
    m_Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_Window.get()));
    manager.enqueueToast("shown");
    EXPECT_EQ(recordUntilIdle(manager), (QList<QStringList>{{"shown"}}));
  }
}

TEST_F(ToastQueueManagerTest, WindowDestroyedUnderAToastDoesNotStopTheQueue) {
  auto other = std::make_unique<QWidget>();
  other->resize(400, 300);
  other->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(other.get()));
  // Turns null when the window is destroyed, which switches the callback to the fixture's window.
  QPointer<QWidget> target(other.get());
  ToastQueueManager manager([&]() -> QWidget* { return target ? target.data() : m_Window.get(); },
                            ToastTiming{40, 60000, 40});
  // This toast would hold for 60 seconds, longer than the 20 second wait limit. "after" can thus
  // appear in time only because the window's destruction ended the first toast.
  manager.enqueueToast("on the closing window");
  ASSERT_TRUE(QTest::qWaitFor([&] { return toastOf(other.get(), "on the closing window") != nullptr; }, kLimitMs));
  manager.enqueueToast("after");
  other.reset();
  ASSERT_TRUE(QTest::qWaitFor([&] { return toastOf(m_Window.get(), "after") != nullptr; }, kLimitMs));
}

TEST_F(ToastQueueManagerTest, WaitingMessagesAreBounded) {
  ToastQueueManager manager([this] { return m_Window.get(); }, ToastTiming{40, 60000, 40});
  for (int i = 0; i < 80; ++i) manager.enqueueToast(QString::number(i));
  // The 80 appends were posted together; one pass of the loop runs them all.
  ASSERT_TRUE(QTest::qWaitFor([&] { return manager.queuedCount() == 50; }, kLimitMs));
  QCoreApplication::processEvents();
  // Of 80 messages one is on screen and 50 wait, so 29 were turned away. The extra pass of the
  // loop shows that the count stays there.
  EXPECT_EQ(manager.queuedCount(), 50);
  EXPECT_NE(toastOf(m_Window.get(), "0"), nullptr);
}

TEST_F(ToastQueueManagerTest, ScreenshotOfAToast) {
  // A fixed background colour keeps the picture independent of the desktop theme.
  QPalette palette = m_Window->palette();
  palette.setColor(QPalette::Window, QColor(0xec, 0xec, 0xec));
  m_Window->setPalette(palette);
  m_Window->setAutoFillBackground(true);
  ToastQueueManager manager([this] { return m_Window.get(); }, ToastTiming{40, 60000, 40});
  manager.enqueueToast("BETA: tessaview viewer display rotated");
  QWidget* toast = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        toast = toastOf(m_Window.get(), "BETA: tessaview viewer display rotated");
        // Waits for full opacity, since a grab during the fade-in would show a half transparent
        // toast. The long hold keeps it up until the grab.
        return toast && qobject_cast<QGraphicsOpacityEffect*>(toast->graphicsEffect())->opacity() == 1.0;
      },
      kLimitMs));
  const QString path = ArtifactSave(m_Window->grab(), "toast.png");
  ASSERT_FALSE(path.isEmpty());
  std::printf("screenshot: %s\n", qPrintable(path));
}

}  // namespace
