/*
 * Shows a speech-bubble window next to a control while the pointer is over it. The manager is a
 * child of the control and filters its events: entering builds, places and shows a TooltipPopover,
 * while leaving, hiding or the application losing its active state destroys it. The manager is
 * found again by its object name among the control's direct children, so no separate table is
 * kept. A popover must be placed before it is shown, because placing fixes its size, arrow side
 * and mask.
 */
#include "UtilCustomTooltip.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace {

const char* const kManagerKey = "InstantTooltipManagerKey";
constexpr int kTextLeft = 8;
constexpr int kTextTop = 6;
constexpr int kArrowHeight = 7;
constexpr int kArrowHalfWidth = 7;
constexpr int kCornerRadius = 6;
const QColor kFill(0xfa, 0xfa, 0xfa);
const QColor kBorder(0xb4, 0xb4, 0xb4);
const QColor kText(0x1d, 0x1d, 0x1f);

// A bubble with an arrow that points at the control: above it when the screen
// has room there, below it otherwise. It never takes focus or the pointer.
class TooltipPopover : public QWidget {
 public:
  explicit TooltipPopover(const QString& text)
      : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus) {
    setObjectName("instantTooltip");
    setAttribute(Qt::WA_ShowWithoutActivating);
    // A popover that took the pointer could draw a Leave event from the control beneath it, which
    // would close the popover at once.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_Label = new QLabel(text, this);
    m_Label->setObjectName("instantTooltipLabel");
    QFont font;
    font.setPixelSize(InstantTooltipManager::kFontPixelSize);
    m_Label->setFont(font);
    m_Label->setWordWrap(true);
    m_Label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette palette = m_Label->palette();
    palette.setColor(QPalette::WindowText, kText);
    m_Label->setPalette(palette);
    // The text is measured with the label's own font. The height limit is far beyond real text, so
    // only the width makes lines wrap, and place can size the bubble from the result.
    m_TextSize = QFontMetrics(font)
                     .boundingRect(QRect(0, 0, InstantTooltipManager::kMaxTextWidth, 1 << 20),
                                   Qt::AlignLeft | Qt::TextWordWrap, text)
                     .size();
  }

  // For a target of 100 by 20 at (500, 300) and text of 120 by 14, the bubble is 136 by 26 and the
  // window 33 high. On a screen starting at 0 it fits above, so y is 267, x is 549 - 68 = 481 and
  // the arrow sits at 68.
  void place(const QRect& target, const QRect& screen) {
    const QSize bubble(m_TextSize.width() + 2 * kTextLeft, m_TextSize.height() + 2 * kTextTop);
    const int height = bubble.height() + kArrowHeight;
    m_ArrowDown = target.top() - height >= screen.top();
    // The inner max keeps the upper bound from falling below the lower one when the bubble is
    // wider than the screen; the bubble then starts at the left edge.
    const int x = std::clamp(target.center().x() - bubble.width() / 2, screen.left(),
                             std::max(screen.left(), screen.right() + 1 - bubble.width()));
    const int y = m_ArrowDown ? target.top() - height : target.bottom() + 1;
    // The arrow follows the target's centre even when the bubble was pushed sideways, but stays 13
    // pixels from either end so that it does not run into a rounded corner.
    m_ArrowX = std::clamp(target.center().x() - x, kCornerRadius + kArrowHalfWidth,
                          bubble.width() - kCornerRadius - kArrowHalfWidth);
    setGeometry(x, y, bubble.width(), height);
    m_Label->setGeometry(kTextLeft, kTextTop + (m_ArrowDown ? 0 : kArrowHeight), m_TextSize.width(),
                         m_TextSize.height());
    // No compositor is needed for the rounded shape.
    setMask(QRegion(outline(false).toFillPolygon().toPolygon()));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kBorder, 1));
    painter.setBrush(kFill);
    painter.drawPath(outline(true));
  }

 private:
  // The bubble and its arrow; inset by half a pixel so the border line is crisp.
  QPainterPath outline(bool inset) const {
    const qreal d = inset ? 0.5 : 0.0;
    const qreal top = (m_ArrowDown ? 0 : kArrowHeight) + d;
    const qreal bottom = height() - (m_ArrowDown ? kArrowHeight : 0) - d;
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(d, top, width() - 2 * d, bottom - top), kCornerRadius, kCornerRadius);
    QPainterPath arrow;
    const qreal tip = m_ArrowDown ? height() - d : d;
    // The arrow's base reaches one pixel into the bubble, so the union is one closed shape and no
    // border line is drawn between the two.
    const qreal base = m_ArrowDown ? bottom - 1 : top + 1;
    arrow.moveTo(m_ArrowX - kArrowHalfWidth, base);
    arrow.lineTo(m_ArrowX, tip);
    arrow.lineTo(m_ArrowX + kArrowHalfWidth, base);
    arrow.closeSubpath();
    return bubble.united(arrow).simplified();
  }

  QLabel* m_Label = nullptr;
  QSize m_TextSize;
  bool m_ArrowDown = true;
  int m_ArrowX = 0;
};

}  // namespace

// Being a child of the view ties the manager's lifetime to it and lets attached find it.
InstantTooltipManager::InstantTooltipManager(QWidget* view, const QString& text)
    : QObject(view), m_TargetView(view), m_TooltipText(text) {
  setObjectName(kManagerKey);
  view->installEventFilter(this);
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state != Qt::ApplicationActive) popoverClose();
  });
}

// The pointer is already null when the view's own destruction is what deletes this child.
InstantTooltipManager::~InstantTooltipManager() {
  if (m_TargetView) m_TargetView->removeEventFilter(this);
}

// The old manager goes before the new one is made; otherwise two children would carry the same
// name and attached could return either.
InstantTooltipManager* InstantTooltipManager::attach(QWidget* view, const QString& text) {
  if (!view) return nullptr;
  detach(view);
  return new InstantTooltipManager(view, text);
}

void InstantTooltipManager::detach(QWidget* view) {
  if (view) delete attached(view);
}

// Only direct children are searched, so the tooltip of a nested control is not taken for that of
// its container.
InstantTooltipManager* InstantTooltipManager::attached(const QWidget* view) {
  return view ? view->findChild<InstantTooltipManager*>(kManagerKey, Qt::FindDirectChildrenOnly) : nullptr;
}

// Hide closes the popover too, since a control hidden under the pointer should not leave its
// bubble behind. The event is only observed and still reaches the view.
bool InstantTooltipManager::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_TargetView) {
    switch (event->type()) {
      case QEvent::Enter: mouseEntered(); break;
      case QEvent::Leave:
      case QEvent::Hide: popoverClose(); break;
      default: break;
    }
  }
  return QObject::eventFilter(watched, event);
}

void InstantTooltipManager::mouseEntered() {
  QWidget* view = m_TargetView;
  if (!view) return;
  // The cast holds because this method is the only place that fills m_Popover, and it stores a
  // TooltipPopover.
  auto* popover = static_cast<TooltipPopover*>(m_Popover.get());
  if (!popover) {
    popover = new TooltipPopover(m_TooltipText);
    m_Popover.reset(popover);
  }
  if (popover->isVisible()) return;
  const QScreen* screen = view->screen();
  const QRect target(view->mapToGlobal(QPoint(0, 0)), view->size());
  // Without a screen, a wide margin around the target stands in for one, so the bubble goes above
  // it and is not pushed sideways.
  popover->place(target, screen ? screen->availableGeometry() : target.adjusted(-10000, -10000, 10000, 10000));
  popover->show();
}

void InstantTooltipManager::popoverClose() { m_Popover.reset(); }
