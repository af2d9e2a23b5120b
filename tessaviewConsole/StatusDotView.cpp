/*
 * Paints the dot as a rounded rectangle that fills the fixed 12 by 12 widget, so the radius of 6
 * makes it a circle.
 */
#include "StatusDotView.h"

#include <QPainter>

StatusDotView::StatusDotView(QWidget* parent) : QWidget(parent) { setFixedSize(sizeHint()); }

void StatusDotView::setColor(const QColor& color) {
  m_Color = color;
  update();
}

void StatusDotView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(m_Color);
  const qreal radius = height() / 2.0;
  painter.drawRoundedRect(QRectF(rect()), radius, radius);
}
