#pragma once
// A connected viewer as the engine reports it; the id is its identity.
#include <QList>
#include <QMetaType>
#include <QString>

struct SCClient {
  QString id;
  QString description;
  bool operator==(const SCClient&) const = default;
};

using SCClientList = QList<SCClient>;
Q_DECLARE_METATYPE(SCClientList)
