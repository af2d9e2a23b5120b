/*
 * Carries the engine's connect and disconnect events to the viewer list. Each callback turns the C
 * strings into QStrings, prints a line on the calling thread and then posts the list change to the
 * main queue. Since that queue keeps posting order, a disconnect is applied after the connect that
 * was reported before it.
 */
#include "SCClientCallbacks.h"

#include <QStringDecoder>

#include "ConsoleLine.h"
#include "MainQueue.h"
#include "SCClientManager.h"
#include "UserNotifications.h"

namespace {

// The engine's UTF-8 text, or the substitute when there is none or it is not
// valid UTF-8.
QString TextCopy(const char* text, const char* substitute) {
  if (!text) return substitute;
  // Stateless makes a sequence cut off at the end of the text an error, instead of holding it back
  // for a next chunk.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString decoded = decoder(QByteArrayView(text));
  return decoder.hasError() ? QString(substitute) : decoded;
}

}  // namespace

namespace console {

extern "C" void OnEvtClientConnectedCallback(const char* id, const char* description) {
  const QString idText = TextCopy(id, "Unknown ID");
  const QString descriptionText = TextCopy(description, "Unknown desc");
  ConsoleLinePrint("UI OnEvtClientConnectedCallback ID:" + idText + ", Description:" + descriptionText);
  // The task captures QStrings, not the engine's pointers, because it can run after this callback
  // has returned.
  MainQueuePost([idText, descriptionText] { SCClientManager::shared().addOrUpdateClient(idText, descriptionText); });
}

extern "C" void OnEvtClientDisconnectedCallback(const char* id, const char* description, int32_t reason) {
  const QString idText = TextCopy(id, "Unknown ID");
  const QString descriptionText = TextCopy(description, "Unknown desc");
  ConsoleLinePrint("UI OnEvtClientDisconnectedCallback ID:" + idText + ", Description:" + descriptionText +
                   ", Reason:" + QString::number(reason));
  MainQueuePost([idText] { SCClientManager::shared().removeClient(idText); });
  notifyUser("BETA: tessaview viewer disconnected", descriptionText,
             "BETA: tessaview viewer disconnected " + descriptionText);
}

}  // namespace console
