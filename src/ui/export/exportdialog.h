#pragma once

#include <QString>

class QWidget;

// The save-file dialog of every export: a name typed without a suffix gets the one the dialog's filter
// names, so the file shows in the matching import dialog (filter *.ini) and the overwrite question is
// asked for the file that is really written.
namespace ExportDialog {

// The suffix of the filter's first pattern: "csv" for "csv File(*.csv)", "ini" for "*.ini"; empty when
// the filter names none (such as "*").
QString filterSuffix(const QString& filter);

// fileName with "." and the filter's suffix appended when its name holds no suffix; otherwise unchanged.
QString withSuffix(const QString& fileName, const QString& filter);

// Asks for a file to write (caption, proposed directory or file, filter); the chosen name with the
// filter's suffix when it had none, or empty when the dialog was cancelled.
QString saveFileName(QWidget* parent, const QString& caption, const QString& proposed, const QString& filter);

}  // namespace ExportDialog
