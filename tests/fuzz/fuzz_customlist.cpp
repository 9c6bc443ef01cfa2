// The custom parameter list reader over arbitrary INI text: a list is never longer than its declared
// count or the bound, and a refused file (too long, or a value that cannot be decoded) says why and
// yields nothing. Run with allocator_may_return_null=1: a failed allocation must behave as in the program.
#include "inifile.h"
#include "ui/ui_parasallwidget/customparalistreader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    startGuiApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    checkListReader<CustomParaRecord>(
        data, size, QStringLiteral("Info/ParasCount"), CustomParaListReader::kMaxParas,
        [](QSettings& settings, QList<CustomParaRecord>& items, QString& error) {
            return CustomParaListReader::read(settings, items, error);
        });
    return 0;
}
