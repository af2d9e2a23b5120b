/*
 * Polls every 10 ms for an active modal message box, then records and answers it.
 */
#include "MessageBoxAnswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

MessageBoxAnswerer::MessageBoxAnswerer(QString answer) : m_Answer(std::move(answer)) {
  QObject::connect(&m_Timer, &QTimer::timeout, [this] { Look(); });
  m_Timer.start(10);
}

void MessageBoxAnswerer::Look() {
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  if (!box) return;
  // Stops before clicking, so one instance handles one box; without a matching button the box
  // stays open.
  m_Timer.stop();
  m_Seen << box->text() << box->informativeText();
  for (QAbstractButton* button : box->buttons()) m_Seen << button->text();
  m_Icon = box->icon();
  for (QAbstractButton* button : box->buttons())
    if (button->text() == m_Answer) button->click();
}
