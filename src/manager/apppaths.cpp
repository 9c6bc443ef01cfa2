#include "manager/apppaths.h"

#include <QCoreApplication>

namespace AppPaths {

QString programDir() {
    const QByteArray overrideDir = qgetenv("TK_APP_DIR");
    if (!overrideDir.isEmpty()) return QString::fromLocal8Bit(overrideDir);
    return QCoreApplication::applicationDirPath();
}

}  // namespace AppPaths
