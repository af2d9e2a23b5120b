/*
 * Writes a picture under the binary's folder; mkpath also succeeds when the folder already exists.
 */
#include "ArtifactSave.h"

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>

QString ArtifactSave(const QPixmap& picture, const QString& name) {
  const QString folder = QCoreApplication::applicationDirPath() + "/artifacts";
  const QString path = folder + "/" + name;
  if (!QDir().mkpath(folder) || !picture.save(path)) return {};
  return path;
}
