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
#include <cstddef>
#include <cstdint>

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
    FuzzIniFile(const uint8_t* data, size_t size) {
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

// The property both list readers keep over any input: a list is never longer than its declared count
// (`countKey`) or the bound, and a refused file says why and yields nothing. Traps otherwise.
template <typename Item, typename Read>
void checkListReader(const uint8_t* data, size_t size, const QString& countKey, int maxItems, Read read) {
    FuzzIniFile file(data, size);
    QList<Item> items;
    QString error;
    QSettings settings(file.name(), QSettings::IniFormat);
    if (read(settings, items, error)) {
        const qlonglong declared = settings.value(countKey, 0).toLongLong();
        if (items.size() > maxItems || items.size() > qMax(declared, 0LL)) __builtin_trap();
    } else if (error.isEmpty() || !items.isEmpty()) {
        __builtin_trap();
    }
}
