#pragma once

#include <QString>
#include <functional>

class QSettings;

// Writes an INI file anew, as the settings store (QSettings, INI format) writes it, without reading the
// file it replaces: a QSettings over an existing file reads it first, and decodes every typed value it
// holds ("@Variant(...)", see PlainIniFile) before writing, which forged values crash. `fill` sets the
// keys on a QSettings over an empty file of its own; the text it writes then replaces `fileName` in one
// step, so the old file stays whole until the new one is complete (a missing folder is made). False,
// with `fileName` as it was, when the file cannot be written.
namespace FreshIniFile {

bool write(const QString& fileName, const std::function<void(QSettings&)>& fill);

}  // namespace FreshIniFile
