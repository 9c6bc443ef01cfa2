// The SDO command-list reader over arbitrary INI text: a list is never longer than its declared count
// or the bound, and a refused file (too long, or a value that cannot be decoded) says why and yields
// nothing. Run with allocator_may_return_null=1: a failed allocation must behave as in the program.
#include <QCoreApplication>
#include <QSettings>

#include "inifile.h"
#include "ui/debug/sdocommandlistreader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    startGuiApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzIniFile file(data, size);
    QList<SDOData> commands;
    QString error;
    {
        QSettings settings(file.name(), QSettings::IniFormat);
        if (SdoCommandListReader::read(settings, commands, error)) {
            const qlonglong declared = settings.value(QStringLiteral("Info/SDO_CmdCount"), 0).toLongLong();
            if (commands.size() > SdoCommandListReader::kMaxCommands || commands.size() > qMax(declared, 0LL))
                __builtin_trap();
        } else if (error.isEmpty() || !commands.isEmpty()) {
            __builtin_trap();
        }
    }
    return 0;
}
