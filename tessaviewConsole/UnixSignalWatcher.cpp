/*
 * Passes signal numbers from the handler to the Qt loop, one byte each. The socket pair is
 * process-wide: the first watcher makes it, later ones reuse it, and it stays open when a watcher
 * goes.
 */
#include "UnixSignalWatcher.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>

namespace {

// [0] read by the Qt loop, [1] written by the handler.
int g_Pipe[2] = {-1, -1};

extern "C" void SignalHandler(int signal) {
  // The interrupted code may be about to read errno, which write can change.
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(signal);
  [[maybe_unused]] const ssize_t ignored = write(g_Pipe[1], &number, 1);
  errno = saved;
}

}  // namespace

UnixSignalWatcher::UnixSignalWatcher(std::initializer_list<int> stopSignals, QObject* parent)
    : QObject(parent), m_Signals(stopSignals) {
  // Non-blocking matters at both ends: the handler must not hang on a full buffer, and the loop in
  // pipeRead ends when nothing is left to read.
  if (g_Pipe[0] < 0 && socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, g_Pipe) != 0) return;
  m_Notifier = new QSocketNotifier(g_Pipe[0], QSocketNotifier::Read, this);
  connect(m_Notifier, &QSocketNotifier::activated, this, &UnixSignalWatcher::pipeRead);
  struct sigaction action = {};
  action.sa_handler = SignalHandler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : m_Signals) sigaction(signal, &action, nullptr);
}

UnixSignalWatcher::~UnixSignalWatcher() {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int signal : m_Signals) sigaction(signal, &action, nullptr);
}

void UnixSignalWatcher::pipeRead() {
  unsigned char number = 0;
  while (read(g_Pipe[0], &number, 1) == 1) emit signalReceived(number);
}
