#pragma once
// The server's status dot: a filled circle (corner radius half the height)
// in the colour it is given.
#include <QColor>
#include <QWidget>

class StatusDotView : public QWidget {
  Q_OBJECT

 public:
  explicit StatusDotView(QWidget* parent = nullptr);
  QColor color() const { return m_Color; }
  void setColor(const QColor& color);
  QSize sizeHint() const override { return {12, 12}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor m_Color;
};
