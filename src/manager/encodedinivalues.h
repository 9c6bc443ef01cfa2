#pragma once

#include <QSettings>
#include <QString>
#include <new>

// True when the INI file holds a value the settings store would decode as a typed value ("@Variant(",
// "@ByteArray(", "@Rect(" ... at the start of a value or of one of its comma-separated items, written
// plainly or through an escape). The lists the program writes never hold one (a text starting with '@'
// is stored as "@@..."); a forged one makes the settings store decode any type from the file, and some
// of those decoders allocate without bound or crash on bad data. A file that cannot be opened holds
// none.
bool holdsEncodedIniValues(const QString& fileName);

// Reads a list from the INI file `settings` stands for with `readList` (true when it read, false with
// `error` set by it), guarded against typed values: a file holding one is not read, and a decoder that
// runs out of memory ends the read. Either way the list is left empty and `error` is `unreadableText`.
// `list` is emptied first.
template <typename List, typename ReadList>
bool readListGuarded(QSettings& settings, List& list, const QString& unreadableText, QString& error,
                     ReadList readList) {
    list.clear();
    if (!holdsEncodedIniValues(settings.fileName())) {
        try {
            return readList();
        } catch (const std::bad_alloc&) {
            // A value written as "@Variant(...)" is decoded by the settings store, and a forged one can
            // ask for more memory than there is.
        }
    }
    list.clear();
    error = unreadableText;
    return false;
}
