#pragma once
// Pictures a test leaves for a person to look at: saved under the build
// folder, in artifacts/ beside the test binary.
#include <QString>

class QPixmap;

// The saved file's path, or empty when it could not be written.
QString ArtifactSave(const QPixmap& picture, const QString& name);
