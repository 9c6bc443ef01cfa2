// The custom parameter list reader over arbitrary INI text: a list is never longer than its declared
// count or the bound, and a refused file (too long, or a value that cannot be decoded) says why and
// yields nothing. Run with allocator_may_return_null=1: a failed allocation must behave as in the program.
#include <QCoreApplication>
#include <QSettings>

#include "inifile.h"
#include "ui/ui_parasallwidget/customparalistreader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    startGuiApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzIniFile file(data, size);
    QList<CustomParaRecord> paras;
    QString error;
    {
        QSettings settings(file.name(), QSettings::IniFormat);
        if (CustomParaListReader::read(settings, paras, error)) {
            const qlonglong declared = settings.value(QStringLiteral("Info/ParasCount"), 0).toLongLong();
            if (paras.size() > CustomParaListReader::kMaxParas || paras.size() > qMax(declared, 0LL))
                __builtin_trap();
        } else if (error.isEmpty() || !paras.isEmpty()) {
            __builtin_trap();
        }
    }
    return 0;
}
