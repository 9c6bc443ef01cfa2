// The SDO command-list reader over arbitrary INI text: a list is never longer than its declared count
// or the bound, a refused file (too long, or a value the settings store would decode into a typed value)
// says why and yields nothing, and a file that was read reads as the settings store reads it. And for
// the texts of any input: what the list's own export writes, its import reads back unchanged.
// Run with allocator_may_return_null=1: a failed allocation must behave as in the program.
#include "inifile.h"
#include "ui/debug/modelforsdodebug.h"
#include "ui/debug/sdocommandlistreader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    startGuiApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    checkListReader<SDOData>(data, size, QStringLiteral("Info/SDO_CmdCount"),
                             SdoCommandListReader::kMaxCommands,
                             [](QSettings& settings, QList<SDOData>& items, QString& error) {
                                 return SdoCommandListReader::read(settings.fileName(), items, error);
                             });
    // Each text as a write value and as a remark.
    checkRoundTrip(
        fuzzTexts(data, size, 16),
        [](const QString& fileName, const QStringList& texts) {
            ModelForSDODebug& model = ModelForSDODebug::instance();
            model.setRowCount(0);
            for (const QString& text : texts) {
                SDOData command(0x607A, 0);
                command.writeValue = text;
                command.remark = text;
                model.addCommand(command);
            }
            model.exportCommands(fileName);
        },
        [](QSettings& settings, QStringList& texts, QString& error) {
            QList<SDOData> items;
            if (!SdoCommandListReader::read(settings.fileName(), items, error)) return false;
            for (const SDOData& item : items) {
                if (item.remark != item.writeValue) return false;
                texts.append(item.remark);
            }
            return true;
        });
    return 0;
}
