#pragma once
// Hover help that appears as soon as the pointer enters a control: a small
// popover above it, built on each entry and dropped on exit. A view holds at
// most one tooltip manager; attaching another destroys the old one.
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class QWidget;

class InstantTooltipManager : public QObject {
  Q_OBJECT

 public:
  // The view's tooltip becomes text; a previous one is destroyed first.
  static InstantTooltipManager* attach(QWidget* view, const QString& text);
  // The view loses its tooltip; an open popover closes.
  static void detach(QWidget* view);
  // The view's tooltip manager, or null.
  static InstantTooltipManager* attached(const QWidget* view);

  ~InstantTooltipManager() override;

  const QString& tooltipText() const { return m_TooltipText; }
  // The open popover, or null.
  QWidget* popover() const { return m_Popover.get(); }

  static constexpr int kMaxTextWidth = 200;
  static constexpr int kFontPixelSize = 11;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  InstantTooltipManager(QWidget* view, const QString& text);
  void mouseEntered();
  void popoverClose();

  QPointer<QWidget> m_TargetView;
  QString m_TooltipText;
  std::unique_ptr<QWidget> m_Popover;
};
