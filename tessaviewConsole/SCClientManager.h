#pragma once
// The observable list of connected viewers. Read and changed on the main
// thread only; every assignment or change is published to the subscribers.
#include <QObject>

#include <functional>

#include "SCClient.h"

class SCClientManager : public QObject {
  Q_OBJECT

 public:
  static SCClientManager& shared();

  const SCClientList& clients() const { return m_Clients; }
  void setClients(const SCClientList& clients);

  // Replaces the first entry with the id in place, or appends one.
  void addOrUpdateClient(const QString& id, const QString& description);
  // Removes every entry with the id.
  void removeClient(const QString& id);

  // Delivers each published list to the receiver through the context's event
  // loop, starting with the current list; the subscription ends with the
  // context or when the returned connection is disconnected.
  QMetaObject::Connection subscribe(QObject* context, std::function<void(const SCClientList&)> receiver);

 signals:
  void clientsChanged(const SCClientList& clients);

 private:
  SCClientManager() = default;
  SCClientList m_Clients;
};
