#pragma once
// The fuzzer's input as an INI file on disk, for readers that take a QSettings. Each input gets a file
// name of its own: QSettings caches files by name and would not see a rewrite of the same size.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QList>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>

#include "manager/plaininifile.h"

// The settings store decodes "@Variant(...)" values of any type, pixmaps and icons included, which need
// the application object the program always has.
inline void startGuiApplication() {
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(argc, argv);
}

class FuzzIniFile {
public:
    FuzzIniFile(const uint8_t* data = nullptr, size_t size = 0) {
        static quint64 serial = 0;
        m_name = QDir::temp().filePath(
            QStringLiteral("tk_fuzz_%1_%2.ini").arg(QCoreApplication::applicationPid()).arg(++serial));
        QFile f(m_name);
        if (f.open(QIODevice::WriteOnly)) f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    ~FuzzIniFile() { QFile::remove(m_name); }
    const QString& name() const { return m_name; }

private:
    QString m_name;
};

// The properties both list readers keep over any input: a list is never longer than its declared count
// (`countKey`) or the bound, a refused file says why and yields nothing, and a file that was read holds
// for every key what the settings store reads there. Traps otherwise.
template <typename Item, typename Read>
void checkListReader(const uint8_t* data, size_t size, const QString& countKey, int maxItems, Read read) {
    FuzzIniFile file(data, size);
    QList<Item> items;
    QString error;
    QSettings settings(file.name(), QSettings::IniFormat);
    if (read(settings, items, error)) {
        const PlainIniFile plain(file.name());
        const qlonglong declared = plain.value(countKey, 0).toLongLong();
        if (items.size() > maxItems || items.size() > qMax(declared, 0LL)) __builtin_trap();
        // A file that was read holds no typed value, so the settings store may decode it: it reads
        // every key as the reader did.
        const QStringList keys = settings.allKeys();
        if (keys.size() != plain.keys().size()) __builtin_trap();
        for (const QString& key : keys) {
            const QVariant missing(QStringLiteral("(missing)"));
            const QVariant mine = plain.value(key, missing);
            const QVariant theirs = settings.value(key, missing);
            if (mine.userType() != theirs.userType() || mine != theirs) __builtin_trap();
        }
    } else if (error.isEmpty() || !items.isEmpty()) {
        __builtin_trap();
    }
}

// The texts a fuzzer input stands for: its bytes as UTF-8, split at each 0xFF byte (never part of
// UTF-8 text), at most `most` of them.
inline QStringList fuzzTexts(const uint8_t* data, size_t size, int most) {
    QStringList texts;
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    for (const QByteArray& part : bytes.split('\xff')) {
        if (texts.size() == most) break;
        texts.append(QString::fromUtf8(part));
    }
    return texts;
}

// The property both list readers keep for the texts of any input: what the program writes (`write`,
// into the file named) it reads back unchanged (`read` gives the texts of the items in order).
// Traps otherwise.
template <typename Write, typename Read>
void checkRoundTrip(const QStringList& texts, Write write, Read read) {
    FuzzIniFile file;
    write(file.name(), texts);
    QSettings settings(file.name(), QSettings::IniFormat);
    QStringList back;
    QString error;
    if (!read(settings, back, error) || back != texts) __builtin_trap();
}
