// The custom parameter list reader over arbitrary INI text: a list is never longer than its declared
// count or the bound, a refused file (too long, or a value the settings store would decode into a typed
// value) says why and yields nothing, and a file that was read reads as the settings store reads it.
// And for the texts of any input: defaults written as the parameter model saves them read back
// unchanged. Run with allocator_may_return_null=1: a failed allocation must behave as in the program.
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
            return CustomParaListReader::read(settings.fileName(), items, error);
        });
    // Each text as both defaults, written with the keys and value types of ParamsModel::saveCustomParas
    // (which needs the whole parameter model).
    checkRoundTrip(
        fuzzTexts(data, size, 16),
        [](const QString& fileName, const QStringList& texts) {
            QSettings settings(fileName, QSettings::IniFormat);
            settings.setValue(QStringLiteral("Info/ParasCount"), texts.size());
            for (int i = 0; i < texts.size(); ++i) {
                settings.beginGroup(QStringLiteral("Para%1").arg(i));
                settings.setValue(QStringLiteral("Index"), 0x1017u);
                settings.setValue(QStringLiteral("SubIndex"), 0u);
                settings.setValue(QStringLiteral("Default1"), texts.at(i));
                settings.setValue(QStringLiteral("Default2"), texts.at(i));
                settings.endGroup();
            }
        },
        [](QSettings& settings, QStringList& texts, QString& error) {
            QList<CustomParaRecord> items;
            if (!CustomParaListReader::read(settings.fileName(), items, error)) return false;
            for (const CustomParaRecord& item : items) {
                if (item.default1 != item.default2) return false;
                texts.append(item.default1);
            }
            return true;
        });
    return 0;
}
