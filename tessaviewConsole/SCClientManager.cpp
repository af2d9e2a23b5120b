/*
 * Keeps the viewer list and publishes the whole of it after each change call, even one that left
 * it as it was. Subscribers are reached through queued calls, so no receiver runs inside the
 * method that made the change.
 */
#include "SCClientManager.h"

#include <algorithm>

SCClientManager& SCClientManager::shared() {
  static SCClientManager instance;
  return instance;
}

void SCClientManager::setClients(const SCClientList& clients) {
  m_Clients = clients;
  emit clientsChanged(m_Clients);
}

void SCClientManager::addOrUpdateClient(const QString& id, const QString& description) {
  auto found = std::find_if(m_Clients.begin(), m_Clients.end(), [&](const SCClient& c) { return c.id == id; });
  if (found != m_Clients.end())
    *found = SCClient{id, description};
  else
    m_Clients.append(SCClient{id, description});
  emit clientsChanged(m_Clients);
}

void SCClientManager::removeClient(const QString& id) {
  m_Clients.removeIf([&](const SCClient& c) { return c.id == id; });
  emit clientsChanged(m_Clients);
}

QMetaObject::Connection SCClientManager::subscribe(QObject* context,
                                                   std::function<void(const SCClientList&)> receiver) {
  // The snapshot is queued before the connection is made, so the receiver gets the current list
  // first and later changes after it.
  QMetaObject::invokeMethod(
      context, [receiver, current = m_Clients] { receiver(current); }, Qt::QueuedConnection);
  return connect(this, &SCClientManager::clientsChanged, context, std::move(receiver), Qt::QueuedConnection);
}
