/*
 * Takes the file manager's name on the session bus and keeps the arguments of each ShowItems call
 * in arrival order. The constructor sets up the connection, object and name; the destructor undoes
 * them in reverse.
 */
#include "FileManagerRecorder.h"

namespace {
const char* const kService = "org.freedesktop.FileManager1";
const char* const kPath = "/org/freedesktop/FileManager1";
const char* const kConnectionName = "tessaview-file-manager-recorder";
}  // namespace

FileManagerRecorder::FileManagerRecorder()
    : m_Connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnectionName)) {
  // The object comes before the name, so whoever sees the name finds the object ready.
  m_Registered = m_Connection.isConnected() &&
                 m_Connection.registerObject(kPath, this, QDBusConnection::ExportAllSlots) &&
                 m_Connection.registerService(kService);
}

FileManagerRecorder::~FileManagerRecorder() {
  m_Connection.unregisterService(kService);
  m_Connection.unregisterObject(kPath);
  QDBusConnection::disconnectFromBus(kConnectionName);
}

void FileManagerRecorder::ShowItems(const QStringList& uris, const QString& startupId) {
  m_Calls.append({uris, startupId});
}
