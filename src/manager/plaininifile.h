#pragma once

#include <QCoreApplication>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <new>

class QTextCodec;

// An INI file read as the settings store (QSettings, INI format) reads it, without ever decoding a typed
// value. Lines, sections, comments, quoting, escapes, line continuations and comma lists follow the
// settings store's reader, so every key holds what QSettings::value would give: a text, a text list, or
// an invalid value for "@Invalid()". Values are Latin-1 text, or UTF-8 when the file starts with a
// UTF-8 byte-order mark (as editors on Windows save it). Where sections name the same key ("[Info] a=1"
// and "[General] Info\a=2"), the key holds what the settings store reads once it has read the whole
// file (as listing its keys or groups does): the value of the section sorted last by name.
//
// A value the settings store would decode into another type ("@Variant(...)", "@ByteArray(...)",
// "@DateTime(...)", "@Rect(...)" with four numbers, "@Size(...)" and "@Point(...)" with two), in
// whatever form the file spells it, is not decoded but noted: the first key holding one is
// typedKey(). Such values never come from the program's own lists (a text starting with '@' is stored
// as "@@..."); some of the decoders allocate without bound or crash on forged data, and the settings
// store decodes every value of a file as soon as it lists its groups or writes it back. Such a file is
// therefore never handed to a QSettings that reads groups or writes.
//
// Keys are case-sensitive, as the settings store's INI files are on Linux. A missing or unreadable file
// reads as empty. Only a regular file (or one a link leads to) is read, and only up to kMaxFileBytes and
// kMaxEntries: anything else reads as empty and is refused (refusal()), without waiting on it (a FIFO)
// or reading it without end (a device).
class PlainIniFile {
    Q_DECLARE_TR_FUNCTIONS(PlainIniFile)

public:
    // The largest file read. The largest lists the readers take (10,000 commands with all seven keys,
    // 1.7 MB as the program writes them) stay well below it.
    static constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;
    // The most lines holding a key or a section, and items of comma lists, a file read may hold: what the
    // reading costs grows with them more than with the bytes (4 MB of one-key lines took 1.3 to 3 s to
    // read whole). The largest lists the readers take hold about 70,000 (10,000 commands of seven keys
    // each); the costliest files within both bounds read in about 0.15 s.
    static constexpr qint64 kMaxEntries = 100000;

    explicit PlainIniFile(const QString& fileName);

    // Why the file was not read, for the operator and the log, naming it: it is no regular file, it is
    // larger than kMaxFileBytes (or grew past it while read), or it holds more than kMaxEntries entries.
    // Empty when it was read, missing or unreadable.
    const QString& refusal() const { return m_refusal; }
    bool refused() const { return !m_refusal.isEmpty(); }

    // Whether some value would be decoded into a typed value by the settings store, under any key (the
    // empty one included), and the first such key in the order the settings store reads them
    // ("DictEntries/Entry3/value"; empty for none and for the empty key).
    bool holdsTypedValue() const { return m_typed; }
    const QString& typedKey() const { return m_typedKey; }

    // The value of `key` ("Group/Sub/name"), as QSettings::value gives it; `defaultValue` when the file
    // has no such key. A key holding a typed value reads as `defaultValue`. As with QSettings, the key
    // asked for is taken without empty parts ("a//b/" is "a/b"), so a key the file spells with them is
    // never found.
    QVariant value(const QString& key, const QVariant& defaultValue = QVariant()) const;
    bool contains(const QString& key) const;
    // Every key holding a value, sorted, as the file spells it.
    QStringList keys() const { return m_values.keys(); }
    // Every key holding a value that value() finds under that name ("Group/name"), sorted: keys the file
    // spells with empty parts ("a//b", "Group/", "") are left out.
    QStringList readableKeys() const;

    // The child groups of `group` ("" for the top level, else without a trailing '/'), sorted and each
    // once, as QSettings::childGroups lists them.
    QStringList childGroups(const QString& group) const;

    // Test seam: called after each piece of a file is read, on the reading thread.
    static void setAfterReadForTest(void (*hook)());

private:
    static QString lookupKey(const QString& key);
    QByteArray readFile(const QString& fileName);
    void parse(const QByteArray& data);
    void refuseEntries();
    void addValue(const QString& key, const QByteArray& data, int from, int to, const QTextCodec* codec);

    QMap<QString, QVariant> m_values;
    bool m_typed = false;
    QString m_typedKey;
    QString m_fileName;
    QString m_refusal;
    qint64 m_entriesLeft = kMaxEntries;
};

// Reads a list from the file `fileName` with `readList(const PlainIniFile&)` (true when it read, false
// with `error` set by it). A file that is refused (see PlainIniFile::refusal) is not read, and `error`
// says why; a file holding a typed value is not read, and a file too large for memory ends the read,
// both with `error` set to `unreadableText`. The list is then left empty. `list` is emptied first.
template <typename List, typename ReadList>
bool readPlainList(const QString& fileName, List& list, const QString& unreadableText, QString& error,
                   ReadList readList) {
    list.clear();
    try {
        const PlainIniFile file(fileName);
        if (file.refused()) {
            error = file.refusal();
            return false;
        }
        if (!file.holdsTypedValue()) return readList(file);
    } catch (const std::bad_alloc&) {
    }
    list.clear();
    error = unreadableText;
    return false;
}
