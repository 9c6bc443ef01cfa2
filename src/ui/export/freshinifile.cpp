#include "ui/export/freshinifile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>

namespace FreshIniFile {

bool write(const QString& fileName, const std::function<void(QSettings&)>& fill) {
    // A folder of its own gives a name no QSettings has seen (the settings store caches files by name).
    const QTemporaryDir draftDir;
    if (!draftDir.isValid()) return false;
    const QString draftName = draftDir.filePath(QStringLiteral("draft.ini"));
    {
        QSettings draft(draftName, QSettings::IniFormat);
        fill(draft);
        draft.sync();
        if (draft.status() != QSettings::NoError) return false;
    }
    QFile draft(draftName);
    if (!draft.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = draft.readAll();
    // As the settings store does, a missing folder is made.
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    QSaveFile file(fileName);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit();
}

}  // namespace FreshIniFile
