#include "ui/export/exportdialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>

namespace ExportDialog {

QString filterSuffix(const QString& filter) {
    static const QRegularExpression pattern(QStringLiteral("\\*\\.([A-Za-z0-9_]+)"));
    const QRegularExpressionMatch match = pattern.match(filter);
    return match.hasMatch() ? match.captured(1) : QString();
}

QString withSuffix(const QString& fileName, const QString& filter) {
    const QString suffix = filterSuffix(filter);
    if (fileName.isEmpty() || suffix.isEmpty()) return fileName;
    // As Qt's own dialog decides: a name holding a dot has its suffix already.
    if (QFileInfo(fileName).fileName().contains(QLatin1Char('.'))) return fileName;
    return fileName + QLatin1Char('.') + suffix;
}

QString saveFileName(QWidget* parent, const QString& caption, const QString& proposed,
                     const QString& filter) {
    QFileDialog dialog(parent, caption, proposed, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The dialog appends the suffix itself, so it asks before replacing the suffixed file.
    dialog.setDefaultSuffix(filterSuffix(filter));
    if (dialog.exec() != QDialog::Accepted) return {};
    // A platform dialog that ignores the default suffix gets it here.
    return withSuffix(dialog.selectedFiles().value(0), filter);
}

}  // namespace ExportDialog
