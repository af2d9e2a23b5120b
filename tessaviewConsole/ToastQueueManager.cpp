/*
 * Shows queued messages one after another as fading labels over a window's content. enqueueToast
 * posts the append to the manager's thread, showNextToast takes the head and sets m_IsShowing, and
 * showToast builds a ToastView and chains fade in, hold and fade out. The toast's destruction
 * posts the completion, which clears the flag and calls showNextToast again. The queue and the
 * flag have no lock, so methods other than enqueueToast belong on the manager's thread.
 */
#include "ToastQueueManager.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <algorithm>

#include "KeyWindow.h"

namespace {

constexpr int kMinWidth = 220;
constexpr int kMaxWidth = 400;
constexpr int kWidthPerCharacter = 8;
constexpr int kWidthExtra = 60;
constexpr int kLabelInset = 20;
constexpr int kMinHeight = 46;
constexpr int kHeightExtra = 24;
constexpr int kCornerRadius = 8;
const QColor kBackground(0, 0, 0, 217);  // black at 85 %
// Waiting messages beyond this are dropped: engine events that a viewer can
// repeat at will must not pile up hours of toasts.
constexpr qsizetype kMaxWaiting = 50;

// Characters as the user sees them: "e" with an accent or a flag is one.
int characterCount(const QString& text) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  // toNextBoundary answers -1 once the end is passed, so an empty text counts 0.
  int count = 0;
  while (finder.toNextBoundary() > 0) ++count;
  return count;
}

int labelHeight(const QString& message, int labelWidth) {
  const QFontMetrics metrics(ToastQueueManager::toastFont());
  // The huge height (1 << 20) leaves the text room to grow downwards; only the width decides where
  // lines break.
  return metrics.boundingRect(QRect(0, 0, labelWidth, 1 << 20), Qt::AlignHCenter | Qt::TextWordWrap, message).height();
}

class ToastView : public QWidget {
 public:
  ToastView(const QString& message, QWidget* content) : QWidget(content) {
    setObjectName("toast");
    // Clicks go through to the controls that the toast covers.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const QSize size = ToastQueueManager::toastSize(message);
    // The same width that toastSize measured with, so the text wraps into the height reserved for
    // it.
    const int labelWidth = size.width() - 2 * kLabelInset;
    const int height = labelHeight(message, labelWidth);
    auto* label = new QLabel(message, this);
    label->setObjectName("toastLabel");
    label->setFont(ToastQueueManager::toastFont());
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    label->setGeometry(kLabelInset, (size.height() - height) / 2, labelWidth, height);
    // Centred, with the lower edge 40 pixels above the content's. This is worked out once, so a
    // later resize of the content does not move the toast.
    setGeometry((content->width() - size.width()) / 2,
                content->height() - ToastQueueManager::kBottomMargin - size.height(), size.width(), size.height());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.fillPath(shape, kBackground);
  }
};

}  // namespace

ToastQueueManager::ToastQueueManager(ConsoleWindowProvider window, ToastTiming timing)
    : m_Window(std::move(window)), m_Timing(timing) {}

ToastQueueManager& ToastQueueManager::shared() {
  // Never deleted, so no destructor runs at exit after the application is gone. The first caller
  // may be on another thread, which then has to push the new object to the application's thread
  // itself.
  static ToastQueueManager* const instance = [] {
    auto* manager = new ToastQueueManager;
    if (QCoreApplication* application = QCoreApplication::instance()) manager->moveToThread(application->thread());
    return manager;
  }();
  return *instance;
}

void ToastQueueManager::enqueueToast(const QString& message) {
  QMetaObject::invokeMethod(
      this,
      [this, message] {
        // Only waiting messages count here; the one on screen has already left the queue.
        if (m_Queue.size() >= kMaxWaiting) return;
        m_Queue.append(message);
        showNextToast();
      },
      Qt::QueuedConnection);
}

void ToastQueueManager::showNextToast() {
  if (m_IsShowing || m_Queue.isEmpty()) return;
  const QString message = m_Queue.takeFirst();
  // Set before showToast, which runs the completion at once when there is no content. Set
  // afterwards, the flag would stay true and stall the queue.
  m_IsShowing = true;
  showToast(message, [self = QPointer(this)] {
    if (!self) return;
    self->m_IsShowing = false;
    self->showNextToast();
  });
}

void ToastQueueManager::showToast(const QString& message, std::function<void()> completion) {
  QWidget* content = contentView();
  if (!content) {
    // The message is dropped. Called from showNextToast, this goes on recursively with the next
    // message while no content is found, no deeper than the capped queue.
    completion();
    return;
  }
  auto* toast = new ToastView(message, content);
  // The queue moves on when the toast goes, also when its window is destroyed
  // under it; one turn of the loop later, so never from inside a destructor.
  connect(toast, &QObject::destroyed, [self = QPointer(this), completion] {
    if (self) QMetaObject::invokeMethod(self, completion, Qt::QueuedConnection);
  });
  auto* opacity = new QGraphicsOpacityEffect(toast);
  opacity->setOpacity(0.0);
  toast->setGraphicsEffect(opacity);
  toast->show();
  toast->raise();

  auto fade = [opacity, toast](int durationMs, qreal to) {
    // Without a start value the animation begins at the effect's opacity at that moment: 0 for the
    // fade in, 1 for the fade out.
    auto* animation = new QPropertyAnimation(opacity, "opacity", toast);
    animation->setDuration(durationMs);
    animation->setEndValue(to);
    return animation;
  };
  QPropertyAnimation* fadeIn = fade(m_Timing.fadeInMs, 1.0);
  // The toast is the context of each step, so if its window destroys it early, the remaining steps
  // are cancelled. With the default timing the steps take 300 + 3000 + 300 = 3600 ms.
  connect(fadeIn, &QAbstractAnimation::finished, toast, [toast, fade, timing = m_Timing] {
    QTimer::singleShot(timing.holdMs, toast, [toast, fade, timing] {
      QPropertyAnimation* fadeOut = fade(timing.fadeOutMs, 0.0);
      connect(fadeOut, &QAbstractAnimation::finished, toast, &QObject::deleteLater);
      fadeOut->start(QAbstractAnimation::DeleteWhenStopped);
    });
  });
  fadeIn->start(QAbstractAnimation::DeleteWhenStopped);
}

QSize ToastQueueManager::toastSize(const QString& message) {
  // Held between 220 and 400: 10 characters give 140 and so 220, 30 give 300, 50 give 460 and so
  // 400.
  const int width = std::min(kMaxWidth, std::max(kMinWidth, kWidthPerCharacter * characterCount(message) + kWidthExtra));
  // A label 18 pixels high gives 42, raised to 46; one 54 high gives 78.
  const int height = std::max(kMinHeight, labelHeight(message, width - 2 * kLabelInset) + kHeightExtra);
  return {width, height};
}

QFont ToastQueueManager::toastFont() {
  QFont font;
  font.setPixelSize(15);
  font.setWeight(QFont::Medium);
  return font;
}

QWidget* ToastQueueManager::contentView() const {
  return m_Window ? WindowContentViewWhileShown(m_Window()) : KeyWindowContentView();
}
