#pragma once

#include <QString>

// True when the INI file holds a value the settings store would decode as a typed value ("@Variant(",
// "@ByteArray(", "@Rect(" ... at the start of a value or of one of its comma-separated items, written
// plainly or through an escape). The lists the program writes never hold one (a text starting with '@'
// is stored as "@@..."); a forged one makes the settings store decode any type from the file, and some
// of those decoders allocate without bound or crash on bad data. A file that cannot be opened holds
// none.
bool holdsEncodedIniValues(const QString& fileName);
