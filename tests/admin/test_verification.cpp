// Parameter verification against a simulated drive: the file's entries and their order, the comparison
// of every data type (exact integers, sign-extended 8- and 16-bit values, hexadecimal entries, floats,
// texts), the bands of the one special device, the 0x202C note, file errors and read failures.
#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <memory>

#include "onedrive.h"
#include "simdrive/SimDrive.h"
#include "ui/admin/chkparas.h"
#include "veltrona/veltrona.h"

namespace {

// One check-file entry as the test writes it: index, subIndex, type code, hex flag and the
// expected value as text.
struct Row {
    unsigned index;
    unsigned sub;
    int type;
    bool isHex;
    QString value;
};

// Builds on OneDriveBus, which supplies the simulated `drive` and the node number `kNode` used
// below; every check file goes into a temporary directory owned by the fixture.
class Verification : public OneDriveBus {
protected:
    Verification() : OneDriveBus(3) {}

    // Writes the rows as Entry0, Entry1, ... and returns the file name.
    QString file(const QList<Row>& rows) {
        // The counter gives each file a new name (check1.ini, check2.ini, ...), so files written
        // within one test never overwrite each other.
        const QString name = dir.filePath(QStringLiteral("check%1.ini").arg(++files));
        QSettings s(name, QSettings::IniFormat);
        // Entries sit under the DictEntries group, which is the only group readEntries takes
        // entries from; a file holding only another group reads as empty.
        s.beginGroup("DictEntries");
        for (int i = 0; i < rows.size(); ++i) {
            s.beginGroup(QStringLiteral("Entry%1").arg(i));
            s.setValue("index", rows[i].index);
            s.setValue("subIndex", rows[i].sub);
            s.setValue("type", rows[i].type);
            s.setValue("isHex", rows[i].isHex);
            s.setValue("value", rows[i].value);
            s.endGroup();
        }
        s.endGroup();
        // The settings are flushed to disk here, because readEntries opens the file by name rather
        // than sharing this QSettings object.
        s.sync();
        return name;
    }

    // The text as a file of its own; its name.
    QString rawFile(const QByteArray& text) {
        const QString name = dir.filePath(QStringLiteral("raw%1.ini").arg(++files));
        QFile f(name);
        // When the file cannot be opened nothing is written, but the name is still returned.
        if (f.open(QIODevice::WriteOnly)) f.write(text);
        return name;
    }

    // Reads the rows back through readEntries, which must succeed, then verifies them against node
    // kNode; the report is cleared first so only this run's text is compared.
    bool verify(const QList<Row>& rows, QString& report) {
        Chkparas chk;
        QList<ChkEntry> entries;
        EXPECT_TRUE(chk.readEntries(file(rows), entries));
        report.clear();
        return chk.verify(0, kNode, entries, report);
    }

    // The object receives the text's bytes with no terminating zero; the tests use it for the
    // device name at 0x1008 and the hardware version at 0x1009.
    void setText(uint16_t index, const std::string& text) {
        ASSERT_TRUE(drive->writeObject(index, 0, std::vector<uint8_t>(text.begin(), text.end())));
    }

    QTemporaryDir dir;
    int files = 0;
};

}  // namespace

TEST_F(Verification, GroupsAreReadInTheOrderOfTheirNamesAsText) {
    QList<Row> rows;
    // Twelve entries, so that Entry10 and Entry11 exist and sort between Entry1 and Entry2 as
    // text.
    for (int i = 0; i < 12; ++i) rows << Row{0x2000u + unsigned(i), 0, 7, false, QString::number(i)};
    Chkparas chk;
    QList<ChkEntry> entries;
    // A leftover element shows that readEntries empties the list before filling it.
    entries << ChkEntry{};  // emptied first
    ASSERT_TRUE(chk.readEntries(file(rows), entries));
    QStringList names;
    for (const ChkEntry& e : entries) names << e.name;
    EXPECT_EQ(names.join(','),
              "Entry0,Entry1,Entry10,Entry11,Entry2,Entry3,Entry4,Entry5,Entry6,Entry7,"
              "Entry8,Entry9");
    // Position 2 holds Entry10, so its index is 0x2000 + 10 = 0x200A and its value "10": fields
    // stay with their group name, not with the order of writing.
    EXPECT_EQ(entries.at(2).index, 0x200Au);
    EXPECT_EQ(entries.at(2).value, "10");
}

TEST_F(Verification, AMissingFileOrGroupGivesTheEmptyListReport) {
    Chkparas chk;
    QList<ChkEntry> entries;
    QString report;
    // A missing file is no read error: readEntries succeeds with an empty list, and only verify
    // fails, with the report for a missing or empty file.
    EXPECT_TRUE(chk.readEntries(dir.filePath("none.ini"), entries));
    EXPECT_TRUE(entries.isEmpty());
    EXPECT_FALSE(chk.verify(0, kNode, entries, report));
    EXPECT_EQ(report, "[验证失败]配置文件不存在或者检测条目为空!");

    const QString other = dir.filePath("other.ini");
    QSettings(other, QSettings::IniFormat).setValue("Other/Entry0/index", 1);
    EXPECT_TRUE(chk.readEntries(other, entries));
    EXPECT_TRUE(entries.isEmpty());
}

TEST_F(Verification, EveryTypeMatchesExactlyAndSigned) {
    // Negative values in small signed objects: verify must sign-extend them, or -1 in INTEGER8
    // would read as 255.
    ASSERT_TRUE(drive->writeValue(0x6060, 0, -1));        // INTEGER8
    ASSERT_TRUE(drive->writeValue(0x605A, 0, -3));        // INTEGER16
    ASSERT_TRUE(drive->writeValue(0x607C, 0, -123456));   // INTEGER32
    // 16777217 is 2^24 + 1, the first integer a float cannot hold, so a match proves integers are
    // compared exactly.
    ASSERT_TRUE(drive->writeValue(0x2000, 0, 16777217));  // UNSIGNED32 above 2^24
    QString report;
    // The rows cover type codes 2 to 9. Both "0x00020192" and "20192" are read as hexadecimal
    // under the hex flag, "-0x1" matches -1 in INTEGER8, and 0x1018/4 expects 1000000 plus the
    // node number.
    EXPECT_TRUE(verify({{0x6060, 0, 2, false, "-1"},
                        {0x605A, 0, 3, false, "-3"},
                        {0x607C, 0, 4, false, "-123456"},
                        {0x2103, 0, 5, false, "5"},
                        {0x2110, 0, 6, false, "100"},
                        {0x2000, 0, 7, false, "16777217"},
                        {0x1018, 4, 7, false, QString::number(1000000 + kNode)},
                        {0x1000, 0, 7, true, "0x00020192"},
                        {0x1000, 0, 7, true, "20192"},
                        {0x6060, 0, 2, true, "-0x1"},
                        {0x2140, 0, 8, false, "-12.495"},
                        {0x1008, 0, 9, false, "TkVZ71M305"}},
                       report))
        << report.toStdString();
    // Full success yields exactly the success text and no line per entry.
    EXPECT_EQ(report, "参数验证成功!");
}

TEST_F(Verification, MismatchesAreReportedAndEveryEntryIsChecked) {
    ASSERT_TRUE(drive->writeValue(0x6060, 0, -1));
    ASSERT_TRUE(drive->writeValue(0x2000, 0, 16777217));
    struct Case {
        Row row;
        QString line;  // expected report text for this entry
    };
    // Each line gives index and subindex in hex, then the expected text as written and the actual
    // value. Hex entries also show the actual value in hex with its signed decimal in brackets,
    // e.g. 0xff(-1). Type codes 1 and 10 lie outside the 2 to 9 used above and are reported as
    // unsupported.
    const QList<Case> cases = {
        // A float comparison would take 16777217 for 16777216.
        {{0x2000, 0, 7, false, "16777216"},
         "\n[不合格]:主索引0x2000,子索引:0x0,\n预期值:16777216,实际值:16777217"},
        // -1 arrives as -1, not as 255.
        {{0x6060, 0, 2, false, "-2"}, "\n[不合格]:主索引0x6060,子索引:0x0,\n预期值:-2,实际值:-1"},
        {{0x6060, 0, 2, true, "0x7f"}, "\n[不合格]:主索引0x6060,子索引:0x0,\n预期值:0x7f,实际值:0xff(-1)"},
        {{0x2140, 0, 8, false, "-12.52"}, "\n[不合格]:主索引0x2140,子索引:0x0,\n预期值:-12.52,实际值:-12.5"},
        {{0x1008, 0, 9, false, "TkVZ71M30"},
         "\n[不合格]:主索引0x1008,子索引:0x0,\n预期值:TkVZ71M30,实际值:TkVZ71M305"},
        {{0x2110, 0, 6, false, "101"}, "\n[不合格]:主索引0x2110,子索引:0x0,\n预期值:101,实际值:100"},
        {{0x2103, 0, 10, false, "5"}, "\n[不合格]:主索引0x2103,子索引:0x0,数据类型10不支持"},
        {{0x2103, 0, 1, false, "5"}, "\n[不合格]:主索引0x2103,子索引:0x0,数据类型1不支持"},
    };
    QList<Row> rows;
    QString all;
    for (const Case& c : cases) {
        QString report;
        // Alone, each row must fail with exactly its own line.
        EXPECT_FALSE(verify({c.row}, report)) << c.line.toStdString();
        EXPECT_EQ(report, c.line);
        rows << c.row;
        all += c.line;
    }
    // Together, in file order, with a matching entry in between that adds nothing.
    rows.insert(3, Row{0x2103, 0, 5, false, "5"});
    QString report;
    EXPECT_FALSE(verify(rows, report));
    EXPECT_EQ(report, all);
}

TEST_F(Verification, ExpectedValuesThatDoNotParseAreFileErrorsNamingTheEntry) {
    struct Case {
        Row row;
        QString key;
    };
    // Values that do not fit their type: hex text without the flag, non-numbers, empty text, 70000
    // for UNSIGNED16, 128 for INTEGER8, a fraction for an integer type, nan for a float. An index
    // above 0xFFFF and a subindex above 255 name those keys instead.
    const QList<Case> cases = {
        {{0x2110, 0, 6, false, "0x64"}, "value"},  // hexadecimal without the hex flag
        {{0x2110, 0, 6, false, "abc"}, "value"},    {{0x2110, 0, 6, false, ""}, "value"},
        {{0x2110, 0, 6, false, "70000"}, "value"},  // beyond UNSIGNED16
        {{0x6060, 0, 2, false, "128"}, "value"},    // beyond INTEGER8
        {{0x2110, 0, 6, true, "0xZZ"}, "value"},    {{0x2110, 0, 6, false, "100.5"}, "value"},
        {{0x2140, 0, 8, false, "nan"}, "value"},    {{0x10000, 0, 6, false, "1"}, "index"},
        {{0x2110, 256, 6, false, "1"}, "subIndex"},
    };
    for (const Case& c : cases) {
        // A good entry first: nothing at all is read when any entry is bad.
        QString report;
        // A valid Entry0 precedes the bad Entry1, and the report holds only the file error, so one
        // bad entry stops every comparison.
        EXPECT_FALSE(verify({{0x2110, 0, 6, false, "100"}, c.row}, report)) << c.row.value.toStdString();
        EXPECT_EQ(report, QStringLiteral("[验证失败]配置文件有误!\n条目Entry1的%1无法解析").arg(c.key))
            << c.row.value.toStdString();
    }

    // Keys that hold no number are file errors too.
    const QString name = dir.filePath("bad.ini");
    {
        // Written as strings, so the stored keys hold non-numbers; 8464 is 0x2110 in decimal.
        QSettings s(name, QSettings::IniFormat);
        s.setValue("DictEntries/Entry0/index", "x2110");
        s.setValue("DictEntries/Entry0/type", "6");
        s.setValue("DictEntries/Entry0/value", "100");
        s.setValue("DictEntries/Entry1/index", "8464");
        s.setValue("DictEntries/Entry1/type", "six");
        s.setValue("DictEntries/Entry1/value", "100");
        s.setValue("DictEntries/Entry2/index", "8464");
        s.setValue("DictEntries/Entry2/type", "6");
        s.setValue("DictEntries/Entry2/isHex", "maybe");
        s.setValue("DictEntries/Entry2/value", "100");
    }
    Chkparas chk;
    QList<ChkEntry> entries;
    // The result of readEntries is not checked here; verify lists each bad key on its own line, in
    // entry order.
    chk.readEntries(name, entries);
    QString report;
    EXPECT_FALSE(chk.verify(0, kNode, entries, report));
    EXPECT_EQ(report,
              "[验证失败]配置文件有误!"
              "\n条目Entry0的index无法解析\n条目Entry1的type无法解析\n条目Entry2的isHex无法解析");
}

TEST_F(Verification, AFileWithAForgedTypedValueIsRefusedUnread) {
    // The settings store would decode these into typed values of any kind; the program never writes one.
    const QString name = dir.filePath("forged.ini");
    // A raw file with a typed-variant value, which QSettings itself never writes for this program.
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(
        "[DictEntries]\nEntry0\\index=8464\nEntry0\\type=6\n"
        "Entry0\\value=\"@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\0)\"\n");
    f.close();
    Chkparas chk;
    QList<ChkEntry> entries;
    // The entry holding it is named, and nothing is asked of the node.
    ASSERT_TRUE(chk.readEntries(name, entries));
    QString report;
    EXPECT_FALSE(chk.verify(0, kNode, entries, report));
    EXPECT_EQ(report, "[验证失败]配置文件有误!\n条目Entry0的value无法解析");

    // One that is the only key of its entry, or outside every entry: the file is refused.
    for (const QByteArray& text :
         {QByteArray("[DictEntries]\nEntry0\\index=8464\nEntry1\\value=@Rect(1 2 3 4)\n"),
          QByteArray("[DictEntries]\nEntry0\\index=8464\n[Other]\nx=@Size(1 2)\n"),
          QByteArray("=@Rect(1 2 3 4)\n[DictEntries]\nEntry0\\index=8464\n")}) {
        // Each text overwrites the same file, and chk and entries are reused, so a refusal must
        // also leave the list empty: a typed value as the only key of Entry1, one in another
        // group, and one before any group.
        QFile g(name);
        ASSERT_TRUE(g.open(QIODevice::WriteOnly | QIODevice::Truncate));
        g.write(text);
        g.close();
        EXPECT_FALSE(chk.readEntries(name, entries)) << text.toStdString();
        EXPECT_TRUE(entries.isEmpty());
    }
}

// Expected texts read as the settings store reads them: a text starting with '@' is plain text, the
// expected value as written, and a file an editor saved as UTF-8 with a byte-order mark holds UTF-8.
TEST_F(Verification, ExpectedTextsReadAsTheSettingsStoreReadsThem) {
    struct Case {
        QByteArray text;
        const char* value;
    };
    // 4104 is 0x1008. A value starting with '@' that is no typed form stays plain text including
    // the '@', and a file with a UTF-8 byte-order mark is decoded as UTF-8.
    const Case cases[] = {
        {"[DictEntries]\nEntry0\\index=4104\nEntry0\\type=9\nEntry0\\value=@TkVZ71M305\n", "@TkVZ71M305"},
        {"\xEF\xBB\xBF[DictEntries]\nEntry0\\index=4104\nEntry0\\type=9\nEntry0\\value=伺服驱动器\n",
         "伺服驱动器"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Chkparas chk;
        QList<ChkEntry> entries;
        ASSERT_TRUE(chk.readEntries(rawFile(c.text), entries));
        ASSERT_EQ(entries.size(), 1);
        EXPECT_EQ(entries.at(0).index, 0x1008u);
        EXPECT_EQ(entries.at(0).type, 9);
        EXPECT_EQ(entries.at(0).value, QString::fromUtf8(c.value));
        // badKey names the key that failed to parse; empty means the entry read cleanly.
        EXPECT_TRUE(entries.at(0).badKey.isEmpty());
    }
}

TEST_F(Verification, TheSpecialDeviceJudgesTheCurrentLoopGainInBands) {
    struct Case {
        int actual;
        QString prefix;  // empty: passes
    };
    // Expected value 100: within ±10 passes, within ±20 warns, and beyond that fails. So 110 and
    // 90 pass, 120 and 80 warn, 121 and 75 fail, and a warning still makes verify return false.
    const QList<Case> bands = {
        {100, ""},
        {110, ""},
        {90, ""},
        {115, "[警告]<大于预期值10%>"},
        {120, "[警告]<大于预期值10%>"},
        {80, "[警告]<大于预期值10%>"},
        {121, "[不合格]<大于预期值20%>"},
        {125, "[不合格]<大于预期值20%>"},
        {75, "[不合格]<大于预期值20%>"},
    };
    // Writes the actual gain to 0x2110, checks one entry expecting 100, and requires the report
    // prefix in place of the usual failure tag.
    auto run = [&](const QList<Case>& cases) {
        for (const Case& c : cases) {
            ASSERT_TRUE(drive->writeValue(0x2110, 0, c.actual));
            QString report;
            const bool ok = verify({{0x2110, 0, 6, false, "100"}}, report);
            EXPECT_EQ(ok, c.prefix.isEmpty()) << c.actual;
            if (c.prefix.isEmpty())
                EXPECT_EQ(report, "参数验证成功!") << c.actual;
            else
                EXPECT_EQ(report, QStringLiteral("\n%1:主索引0x2110,子索引:0x0,\n预期值:100,实际值:%2")
                                      .arg(c.prefix)
                                      .arg(c.actual));
        }
    };
    // The bands apply only with this device name and this hardware version, both set before the
    // run.
    setText(0x1008, "TkQX71M305");
    setText(0x1009, "V2.0CANFD");
    run(bands);

    // Another hardware version, or another device: any difference fails.
    setText(0x1009, "V2.0");
    // Under hardware version V2.0 the comparison is exact again, so 101 already fails.
    run({{100, ""}, {110, "[不合格]"}, {101, "[不合格]"}});
    setText(0x1009, "V2.0CANFD");
    setText(0x1008, "TkQX71M306");
    run({{110, "[不合格]"}});
}

TEST_F(Verification, TheAngleNoteFailsEvenWhenEveryEntryMatches) {
    // With 0xffff in 0x202C a note is reported and verification fails, even though the only entry
    // matches; the index is printed in lowercase hex.
    ASSERT_TRUE(drive->writeValue(0x202C, 0, 0xffff));
    QString report;
    EXPECT_FALSE(verify({{0x2110, 0, 6, false, "100"}}, report));
    EXPECT_EQ(report, "\n[不合格]:主索引0x202c,子索引:0x0,值为0xffff,可能存在错误，请确认!");

    // Findings follow the note.
    EXPECT_FALSE(verify({{0x2110, 0, 6, false, "99"}}, report));
    // The note comes first, and mismatch lines follow it in entry order.
    EXPECT_EQ(report,
              "\n[不合格]:主索引0x202c,子索引:0x0,值为0xffff,可能存在错误，请确认!"
              "\n[不合格]:主索引0x2110,子索引:0x0,\n预期值:99,实际值:100");
}

TEST_F(Verification, ReadFailuresStopWithTheirOwnTextOnly) {
    ASSERT_TRUE(drive->writeValue(0x202C, 0, 0xffff));
    QString report;
    // A failed entry read replaces the earlier findings and stops.
    EXPECT_FALSE(verify({{0x2110, 0, 6, false, "99"}, {0x2999, 0, 7, false, "1"}, {0x2110, 0, 6, false, "1"}},
                        report));
    EXPECT_EQ(report, "[验证失败]读取字典失败!字典索引:0x2999,子索引:0x0!");

    // Each injected abort makes reads of that object fail, and each gives its own fixed text:
    // 0x202C the data-read failure, 0x1009 the hardware version and 0x1008 the device name.
    drive->injectAbort(0x202C, 0, 0x06020000);
    EXPECT_FALSE(verify({{0x2110, 0, 6, false, "100"}}, report));
    EXPECT_EQ(report, "[验证失败]读取数据失败!");

    drive->injectAbort(0x1009, 0, 0x06020000);
    EXPECT_FALSE(verify({{0x2110, 0, 6, false, "100"}}, report));
    EXPECT_EQ(report, "[验证失败]读取硬件版本失败!");

    drive->injectAbort(0x1008, 0, 0x06020000);
    EXPECT_FALSE(verify({{0x2110, 0, 6, false, "100"}}, report));
    EXPECT_EQ(report, "[验证失败]读取设备名称失败!");
}
