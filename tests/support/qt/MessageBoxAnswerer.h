#pragma once
// Answers the next modal message box as a user would: while it lives it
// watches for one to open (from inside the box's own loop), notes what it
// says and clicks the button with the given text.
#include <QStringList>
#include <QTimer>

class MessageBoxAnswerer {
 public:
  explicit MessageBoxAnswerer(QString answer);

  // The box's text, informative text and button texts in order; empty until
  // one was answered.
  const QStringList& Seen() const { return m_Seen; }
  // The box's icon, as QMessageBox::Icon.
  int Icon() const { return m_Icon; }

 private:
  void Look();

  QString m_Answer;
  QTimer m_Timer;
  QStringList m_Seen;
  int m_Icon = 0;
};
