#include "SingleInstance.h"

#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace {

const QByteArray kReopen = "reopen\n";
constexpr int kHandOverLimitMs = 5000;

QString NameGet() {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty()) folder = QDir::tempPath();
  return folder + "/tessaviewConsole-" + QString::number(getuid());
}

}  // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent), m_Name(NameGet()), m_Lock(m_Name + ".lock") {
  // Held for the console's whole life; only a dead holder frees it.
  m_Lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Role SingleInstance::acquire() {
  if (m_Lock.tryLock(0)) {
    QLocalServer::removeServer(m_Name);  // left by a console that crashed
    m_Server = new QLocalServer(this);
    m_Server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_Server, &QLocalServer::newConnection, this, &SingleInstance::connectionAccept);
    m_Server->listen(m_Name);
    return Role::Primary;
  }
  // The running console may still be starting: try until it listens.
  const QDeadlineTimer deadline(kHandOverLimitMs);
  QLocalSocket socket;
  while (!deadline.hasExpired()) {
    socket.connectToServer(m_Name);
    if (socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
      socket.write(kReopen);
      const bool written = socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()));
      socket.disconnectFromServer();
      return written ? Role::HandedOver : Role::Failed;
    }
    socket.abort();
    QThread::msleep(50);
  }
  return Role::Failed;
}

void SingleInstance::connectionAccept() {
  while (QLocalSocket* socket = m_Server->nextPendingConnection()) {
    socket->setReadBufferSize(64);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      // Only the first line counts; a peer cannot make the buffer grow.
      if (socket->canReadLine() || socket->bytesAvailable() >= kReopen.size()) {
        if (socket->readLine(kReopen.size() + 1) == kReopen) emit reopenRequested();
        socket->disconnectFromServer();
      }
    });
  }
}
