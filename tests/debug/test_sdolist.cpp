// The SDO command list: default file at first use, file round trip and defaults of missing keys,
// row moves, and the delegates that show kinds, data types and hexadecimal numbers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "device/sdodata.h"
#include "manager/configkeys.h"
#include "manager/plaininifile.h"
#include "ui/debug/comboxitemdelegate.h"
#include "ui/debug/hexitemdelegrate.h"
#include "ui/debug/modelforsdodebug.h"

namespace {

SDOData command(SDOData::SDOMode mode, veltrona_DataType type, uint32_t index, uint32_t sub, bool hex,
                const QString& value, const QString& remark) {
    SDOData c(index, sub);
    c.mode = mode;
    c.type = type;
    c.isHex = hex;
    c.writeValue = value;
    c.remark = remark;
    return c;
}

void expectSame(const SDOData& a, const SDOData& b) {
    EXPECT_EQ(a.mode, b.mode);
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.index, b.index);
    EXPECT_EQ(a.subIndex, b.subIndex);
    EXPECT_EQ(a.isHex, b.isHex);
    EXPECT_EQ(a.writeValue, b.writeValue);
    EXPECT_EQ(a.remark, b.remark);
}

// The program directory of this process, with a default list, set before the model is first used.
QTemporaryDir& appDir() {
    static QTemporaryDir dir;
    return dir;
}

ModelForSDODebug& list() {
    static bool prepared = [] {
        qputenv("TK_APP_DIR", appDir().path().toUtf8());
        QSettings s(appDir().filePath("DefaultSDOConfig.ini"), QSettings::IniFormat);
        s.setValue("Info/SDO_CmdCount", 2);
        s.setValue("Info/CMD0/SDO_Mode", 0);
        s.setValue("Info/CMD0/SDO_Type", 6);
        s.setValue("Info/CMD0/SDO_Index", 0x6041);
        s.setValue("Info/CMD0/SDO_SubIndex", 0);
        s.setValue("Info/CMD1/SDO_Index", 0x6040);
        s.setValue("Info/CMD1/SDO_WriteValue", "f");
        s.setValue("Info/CMD1/SDO_IsHex", true);
        return true;
    }();
    Q_UNUSED(prepared);
    return ModelForSDODebug::instance();
}

// `text` as a file of its own in `dir` (the settings store caches files by name); its name.
QString writeFile(const QTemporaryDir& dir, const QByteArray& text) {
    static int serial = 0;
    const QString name = dir.filePath(QStringLiteral("file%1.ini").arg(++serial));
    QFile f(name);
    if (f.open(QIODevice::WriteOnly)) f.write(text);
    return name;
}

// The list holding one command, whose remark is "kept".
void keepOneCommand() {
    list().importCommands("/nonexistent/none.ini");
    list().addCommand(command(SDOData::Read, VELTRONA_UNSIGNED16, 0x6041, 0, false, "", "kept"));
}

QString text(int row, int column) {
    return list().data(list().index(row, column)).toString();
}

}  // namespace

TEST(SdoList, TheDefaultFileIsLoadedOnFirstUse) {
    ModelForSDODebug& model = list();
    ASSERT_EQ(model.columnCount(), 6);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "读/写");
    EXPECT_EQ(model.headerData(5, Qt::Horizontal).toString(), "备注");
    ASSERT_EQ(model.rowCount(), 2);
    expectSame(model.commandAt(0), command(SDOData::Read, VELTRONA_UNSIGNED16, 0x6041, 0, false, "", ""));
    // Missing mode and type: a write of uint8.
    expectSame(model.commandAt(1), command(SDOData::Write, VELTRONA_UNSIGNED8, 0x6040, 0, true, "f", ""));
    EXPECT_EQ(text(1, 4), "(16)f");
    EXPECT_EQ(text(0, 4), "") << "an empty value has no prefix";
}

TEST(SdoList, ExportThenImportRestoresTheRowsInOrder) {
    ModelForSDODebug& model = list();
    model.importCommands("/nonexistent/none.ini");
    EXPECT_EQ(model.rowCount(), 0) << "a missing file gives an empty list";

    const QList<SDOData> commands = {
        command(SDOData::Write, VELTRONA_UNSIGNED16, 0x6040, 0, true, "1f", "enable, \"quoted\""),
        command(SDOData::Read, VELTRONA_INTEGER32, 0x6064, 0, false, "", "position"),
        command(SDOData::Write, VELTRONA_REAL32, 0x2140, 0, false, "-12.5", "中文备注"),
        command(SDOData::Write, VELTRONA_INTEGER8, 0x60C2, 2, false, "-3", ""),
    };
    for (const SDOData& c : commands) model.addCommand(c);
    EXPECT_EQ(text(0, 4), "(16)1f");
    EXPECT_EQ(text(2, 4), "(10)-12.5");

    QTemporaryDir dir;
    const QString file = dir.filePath("list.ini");
    model.exportCommands(file);
    {
        QSettings s(file, QSettings::IniFormat);
        EXPECT_EQ(s.value("Info/SDO_CmdCount").toInt(), 4);
        EXPECT_EQ(s.value("Info/CMD0/SDO_Index").toUInt(), 24640u);
        EXPECT_EQ(s.value("Info/CMD0/SDO_Type").toInt(), 6);
    }
    model.removeCommand(0);
    model.importCommands(file);
    ASSERT_EQ(model.rowCount(), commands.size());
    for (int i = 0; i < commands.size(); ++i) {
        SCOPED_TRACE(i);
        expectSame(model.commandAt(i), commands.at(i));
    }
    EXPECT_EQ(text(0, 4), "(16)1f");

    // A shorter list over the same file: the count is rewritten, the stale group is never read again.
    model.removeCommand(3);
    model.exportCommands(file);
    model.importCommands(file);
    EXPECT_EQ(model.rowCount(), 3);
}

// Only the command groups the file holds are read, in number order; a group missing keys takes the
// defaults, and groups at or above the count (left from a longer list) or spelled otherwise are not read.
TEST(SdoList, OnlyTheGroupsTheFileHoldsAreImported) {
    QTemporaryDir dir;
    const QString file = dir.filePath("short.ini");
    {
        QSettings s(file, QSettings::IniFormat);
        s.setValue("Info/SDO_CmdCount", 3);
        s.setValue("Info/CMD2/SDO_Remark", "third");
        s.setValue("Info/CMD0/SDO_Mode", 0);
        s.setValue("Info/CMD0/SDO_Type", 9);  // no text for VISIBLE_STRING
        s.setValue("Info/CMD0/SDO_Index", 0x1008);
        s.setValue("Info/CMD3/SDO_Index", 0x6040);   // beyond the count
        s.setValue("Info/CMD01/SDO_Index", 0x6041);  // not a name the writer uses
    }
    ModelForSDODebug& model = list();
    ASSERT_TRUE(model.importCommands(file));
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.commandAt(0).type, VELTRONA_VISIBLE_STRING);
    EXPECT_EQ(model.commandAt(0).index, 0x1008u);
    expectSame(model.commandAt(1), command(SDOData::Write, VELTRONA_UNSIGNED8, 0, 0, false, "", "third"));

    ComboxItemDelegate<veltrona_DataType> types({{VELTRONA_INTEGER8, "int8"}, {VELTRONA_UNSIGNED8, "uint8"}});
    EXPECT_EQ(types.displayText(model.data(model.index(0, 1)), QLocale()), "") << "a type without text";
    EXPECT_EQ(types.displayText(model.data(model.index(1, 1)), QLocale()), "uint8");
}

// A count beyond what a list may hold is refused with a reason; the list stays as it was. Counts that
// do not parse or are not positive give an empty list, as a missing count does.
TEST(SdoList, CountsBeyondTheBoundAreRefused) {
    struct Case {
        const char* count;
        bool accepted;
        int rows;  // after the import
    };
    const Case cases[] = {
        {"1000000", false, 1}, {"10001", false, 1}, {"99999999999999999999", true, 0},
        {"10000", true, 1},    {"-5", true, 0},     {"lots", true, 0},
    };
    QTemporaryDir dir;
    ModelForSDODebug& model = list();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        keepOneCommand();
        const QString file =
            writeFile(dir, QByteArray("[Info]\nSDO_CmdCount=") + c.count + "\nCMD0\\SDO_Remark=file\n");
        QString error;
        EXPECT_EQ(model.importCommands(file, &error), c.accepted);
        EXPECT_EQ(model.rowCount(), c.rows);
        if (!c.accepted) {
            EXPECT_TRUE(error.contains(QString::number(10000))) << error.toStdString();
            EXPECT_EQ(model.commandAt(0).remark, "kept");
        } else if (c.rows == 1) {
            EXPECT_EQ(model.commandAt(0).remark, "file");
        }
    }
}

// The import reads only a regular file (or one a link leads to: the operator chose it) of at most the
// bound; anything else is refused with a reason naming the file, for the operator's box, and the list
// stays as it was. Nothing waits on a FIFO: a watchdog would let it go after 20 s, failing the test.
TEST(SdoList, OnlyRegularFilesUpToTheBoundAreImported) {
    using namespace std::chrono_literals;
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo.ini");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QByteArray oneCommand = "[Info]\nSDO_CmdCount=1\nCMD0\\SDO_Remark=file\n;";
    const QString overBound = writeFile(
        dir, oneCommand + QByteArray(int(PlainIniFile::kMaxFileBytes - oneCommand.size() + 1), 'x'));
    const QString link = dir.filePath("link.ini");
    ASSERT_TRUE(QFile::link(writeFile(dir, oneCommand), link));
    auto notRegular = [](const QString& name) {
        return QString::fromUtf8("\"%1\"不是普通文件(目录、管道或设备等)，未导入！")
            .arg(QDir::toNativeSeparators(name));
    };
    struct Case {
        const char* name;
        QString file;
        QString error;  // empty: imported
    };
    const Case cases[] = {
        {"FIFO", fifo, notRegular(fifo)},
        {"device", "/dev/urandom", notRegular("/dev/urandom")},
        {"directory", dir.path(), notRegular(dir.path())},
        {"over the bound", overBound,
         QString::fromUtf8("文件\"%1\"大于4 MB，未导入！").arg(QDir::toNativeSeparators(overBound))},
        {"link to a list", link, ""},
    };
    ModelForSDODebug& model = list();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        keepOneCommand();
        std::atomic<bool> done{false};
        std::atomic<bool> released{false};
        std::thread watchdog([&] {
            const auto end = std::chrono::steady_clock::now() + 20s;
            while (!done) {
                if (std::chrono::steady_clock::now() > end) {
                    released = true;
                    const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
                    if (fd >= 0) ::close(fd);
                }
                std::this_thread::sleep_for(10ms);
            }
        });
        QString error;
        const bool imported = model.importCommands(c.file, &error);
        done = true;
        watchdog.join();
        EXPECT_FALSE(released) << "the import waited on the FIFO";
        EXPECT_EQ(imported, c.error.isEmpty());
        EXPECT_EQ(error, c.error);
        ASSERT_EQ(model.rowCount(), 1);
        EXPECT_EQ(model.commandAt(0).remark, c.error.isEmpty() ? "file" : "kept");
    }
}

// A value the settings store would decode as a typed value ("@Variant(...)", plainly, escaped or as a
// list item) refuses the file with a reason: forged ones ask for more memory than there is or crash
// the decoders. The list stays as it was. Texts with an '@' elsewhere, or escaped, still import.
TEST(SdoList, EncodedValuesAreRefused) {
    struct Case {
        const char* key;
        QByteArray value;
        bool accepted;
        const char* remark;  // after an accepted import
    };
    const QByteArray forged = "@Variant(\\0\\0\\0\\N10__cxxabivx20)";
    const Case cases[] = {
        {"SDO_CmdCount", forged, false, ""},
        {"CMD0\\SDO_Index", forged, false, ""},
        {"CMD0\\SDO_Remark", forged, false, ""},
        {"CMD0\\SDO_Remark", QByteArray("@Variant(\\0\\0\\0\\Q\\0\xa8N(x)"), false, ""},
        {"CMD0\\SDO_Remark", "\\x40Variant(\\0\\0\\0\\Q\\0)", false, ""},
        {"CMD0\\SDO_Remark", "\\100Rect(1 2 3 4)", false, ""},
        {"CMD0\\SDO_Remark", "\"a\", @Variant(\\0\\0\\0\\Q\\0)", false, ""},
        {"CMD0\\SDO_Remark", "@@Variant(x)", true, "@Variant(x)"},
        {"CMD0\\SDO_Remark", "mail@host", true, "mail@host"},
        {"CMD0\\SDO_Remark", "\\x4e2d\\x6587", true, "中文"},
    };
    QTemporaryDir dir;
    ModelForSDODebug& model = list();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        keepOneCommand();
        const QString file =
            writeFile(dir, QByteArray("[Info]\nSDO_CmdCount=1\n") + c.key + "=" + c.value + "\n");
        QString error;
        EXPECT_EQ(model.importCommands(file, &error), c.accepted);
        ASSERT_EQ(model.rowCount(), 1);
        if (c.accepted) {
            EXPECT_EQ(model.commandAt(0).remark, QString::fromUtf8(c.remark));
        } else {
            EXPECT_FALSE(error.isEmpty());
            EXPECT_EQ(model.commandAt(0).remark, "kept");
        }
    }
}

// Texts the operator may type, written by the program's own export and read back by its import: every
// one comes back unchanged, as write value and as remark.
TEST(SdoList, ExportedTextsImportUnchanged) {
    const QStringList texts = {"plain", "@home", "speed, rpm", "x,@@y", "home,@zero",      "a, @b",
                               "100%",  "@1kHz", "note \"q\"", "@t",    "see manual, @p3", "@@",
                               "@",     " lead", "trail ",     "a;b=c", "中文, @温度",     "tab\t"};
    QTemporaryDir dir;
    ModelForSDODebug& model = list();
    model.importCommands("/nonexistent/none.ini");
    QList<SDOData> rows;
    for (const QString& text : texts) {
        rows.append(command(SDOData::Write, VELTRONA_INTEGER32, 0x607A, 0, false, text, text));
        model.addCommand(rows.last());
    }
    const QString file = dir.filePath("texts.ini");
    model.exportCommands(file);
    model.importCommands("/nonexistent/none.ini");
    QString error;
    ASSERT_TRUE(model.importCommands(file, &error)) << error.toStdString();
    ASSERT_EQ(model.rowCount(), rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(texts.at(i).toStdString());
        expectSame(model.commandAt(i), rows.at(i));
    }
}

// Every form in which the settings store's reader spells a typed value is refused, and a value nesting
// lists 100,000 deep (which crashes the settings store's decoder) is never decoded, neither by an import
// nor by an export over the file.
TEST(SdoList, TypedValuesAreRefusedInEveryFormTheReaderAccepts) {
    // Each level a list (type 9) of one item, as the settings store's stream version lays it out.
    QByteArray deep;
    for (int i = 0; i < 100000; ++i) deep += "\\0\\0\\0\\t\\0\\0\\0\\x1";
    deep += "\\0\\0\\0\\x2\\0\\0\\0\\x7";
    const QByteArray variant = "Variant(" + deep + ")";
    struct Case {
        const char* name;
        QByteArray text;  // the whole file
    };
    const Case cases[] = {
        {"plain", "[Info]\nSDO_CmdCount=1\nCMD0\\SDO_Remark=@" + variant + "\n"},
        {"lone CR line ends", "[Info]\rSDO_CmdCount=1\rCMD0\\SDO_Remark=@" + variant + "\r"},
        {"continued line", "[Info]\nSDO_CmdCount=1\nCMD0\\SDO_Remark=\\\n@" + variant + "\n"},
        {"escape cut to 16 bits", "[Info]\nSDO_CmdCount=1\nCMD0\\SDO_Remark=\\x10040" + variant + "\n"},
        {"octal escape", "[Info]\nSDO_CmdCount=1\nCMD0\\SDO_Remark=\\100" + variant + "\n"},
        {"quoted key holding '='", "[Info]\nSDO_CmdCount=1\n\"a=b\"=@" + variant + "\n"},
        {"list item", "[Info]\nSDO_CmdCount=1\nCMD0\\SDO_Remark=a, @" + variant + "\n"},
        {"other section", "[Info]\nSDO_CmdCount=1\n[Other]\nx=@" + variant + "\n"},
        {"empty key at the top", "=@" + variant + "\n[Info]\nSDO_CmdCount=1\n"},
        {"empty key under [General]", "[Info]\nSDO_CmdCount=1\n[General]\n=@" + variant + "\n"},
        {"escaped key", "[Info]\nSDO_CmdCount=1\nCMD0%5CSDO_Remark=@" + variant + "\n"},
        {"byte array", "[Info]\nSDO_CmdCount=1\nCMD0\\SDO_Remark=@ByteArray(x)\n"},
        {"date and time", "[Info]\nSDO_CmdCount=1\nCMD0\\SDO_Remark=@DateTime(x)\n"},
        {"rectangle", "[Info]\nSDO_CmdCount=1\nCMD0\\SDO_Remark=@Rect(1 2 3 4)\n"},
        {"size", "[Info]\nSDO_CmdCount=1\nCMD0\\SDO_Remark=@Size(1 2)\n"},
        {"point", "[Info]\nSDO_CmdCount=1\nCMD0\\SDO_Remark=\"@Point(1 2)\"\n"},
    };
    QTemporaryDir dir;
    ModelForSDODebug& model = list();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        keepOneCommand();
        const QString file = writeFile(dir, c.text);
        QString error;
        EXPECT_FALSE(model.importCommands(file, &error));
        EXPECT_EQ(error, "命令列表文件中有无法读取的值，未导入！");
        ASSERT_EQ(model.rowCount(), 1);
        EXPECT_EQ(model.commandAt(0).remark, "kept");
        // Chosen as an export's target, the file is replaced, never read.
        model.exportCommands(file);
        EXPECT_TRUE(model.importCommands(file));
        ASSERT_EQ(model.rowCount(), 1);
        EXPECT_EQ(model.commandAt(0).remark, "kept");
    }
}

// A file reads as the settings store reads it once it has read the whole file: one saved by an editor
// as UTF-8 with a byte-order mark holds UTF-8 texts, and where sections name the same key the section
// sorted last by name gives it, wherever it stands.
TEST(SdoList, FilesImportAsTheSettingsStoreReadsThem) {
    struct Case {
        const char* name;
        QByteArray text;
        int rows;
        const char* remark;  // of the first command
    };
    const Case cases[] = {
        {"byte-order mark", "\xEF\xBB\xBF[Info]\nSDO_CmdCount=1\nCMD0\\SDO_Remark=伺服使能\n", 1, "伺服使能"},
        {"count in [General] after [Info]",
         "[Info]\nSDO_CmdCount=1\nCMD0\\SDO_Remark=a\nCMD1\\SDO_Remark=b\n[General]\nInfo\\SDO_CmdCount=2\n",
         1, "a"},
        {"count in [General] before [Info]",
         "[General]\nInfo\\SDO_CmdCount=1\n[Info]\nSDO_CmdCount=2\nCMD0\\SDO_Remark=a\nCMD1\\SDO_Remark=b\n",
         2, "a"},
        {"[Info\\CMD0] before [Info]",
         "[Info\\CMD0]\nSDO_Remark=a\n[Info]\nSDO_CmdCount=1\nCMD0\\SDO_Remark=b\n", 1, "a"},
        {"[Info\\CMD0] after [Info]",
         "[Info]\nSDO_CmdCount=1\nCMD0\\SDO_Remark=b\n[Info\\CMD0]\nSDO_Remark=a\n", 1, "a"},
    };
    QTemporaryDir dir;
    ModelForSDODebug& model = list();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = writeFile(dir, c.text);
        {
            // The first QSettings over the file: later ones share what it read, but not its text codec.
            QSettings settings(file, QSettings::IniFormat);
            settings.allKeys();  // reads every section
            EXPECT_EQ(settings.value("Info/SDO_CmdCount").toInt(), c.rows);
            EXPECT_EQ(settings.value("Info/CMD0/SDO_Remark").toString(), QString::fromUtf8(c.remark));
        }
        QString error;
        EXPECT_TRUE(model.importCommands(file, &error)) << error.toStdString();
        EXPECT_EQ(model.rowCount(), c.rows);
        EXPECT_EQ(model.commandAt(0).remark, QString::fromUtf8(c.remark));
    }
}

// Lists as the program has always written them (through the settings store), also with Windows line
// ends and with stray "[" lines after them, import as the settings store reads them: every command, in
// order, with every field.
TEST(SdoList, OldListFilesImportAsTheSettingsStoreReadsThem) {
    const QStringList texts = {"",           "0",          "1f",   "-2147483648", "3.5",         "a,b",
                               "\"quoted\"", "semi;colon", "x=y",  " padded ",    "back\\slash", "@at",
                               "伺服使能",   "tab\there",  "#hash"};
    QTemporaryDir dir;
    const QString written = dir.filePath("written.ini");
    {
        QSettings s(written, QSettings::IniFormat);
        s.beginGroup("Info");
        s.setValue("SDO_CmdCount", 40);
        for (int i = 0; i < 42; ++i) {  // two groups left over from a longer list
            s.beginGroup(QStringLiteral("CMD%1").arg(i));
            s.setValue("SDO_Mode", i % 2);
            s.setValue("SDO_Type", 2 + i % 7);
            s.setValue("SDO_Index", 0x6000u + uint(i) * 0x11u);
            s.setValue("SDO_SubIndex", uint(i % 5));
            s.setValue("SDO_IsHex", i % 3 == 0);
            s.setValue("SDO_WriteValue", texts.at(i % texts.size()));
            s.setValue("SDO_Remark", texts.at((i * 7) % texts.size()) + QString::number(i));
            s.endGroup();
        }
        s.endGroup();
    }
    QFile f(written);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    QByteArray crlf = text;
    crlf.replace("\n", "\r\n");
    const QByteArray brackets = QByteArray(2000, '\0').replace('\0', "[\n");

    ModelForSDODebug& model = list();
    for (const QByteArray& variant : {text, crlf, text + brackets}) {
        const QString file = writeFile(dir, variant);
        QString error;
        ASSERT_TRUE(model.importCommands(file, &error)) << error.toStdString();
        QSettings s(file, QSettings::IniFormat);
        s.beginGroup("Info");
        ASSERT_EQ(s.value("SDO_CmdCount").toInt(), 40);
        ASSERT_EQ(model.rowCount(), 40);
        for (int i = 0; i < 40; ++i) {
            SCOPED_TRACE(i);
            s.beginGroup(QStringLiteral("CMD%1").arg(i));
            expectSame(model.commandAt(i),
                       command(SDOData::SDOMode(s.value("SDO_Mode").toInt()),
                               veltrona_DataType(s.value("SDO_Type").toInt()), s.value("SDO_Index").toUInt(),
                               s.value("SDO_SubIndex").toUInt(), s.value("SDO_IsHex").toBool(),
                               s.value("SDO_WriteValue").toString(), s.value("SDO_Remark").toString()));
            EXPECT_EQ(model.commandAt(i).writeValue, texts.at(i % texts.size()));
            s.endGroup();
        }
    }
}

// A command whose kind is neither read (0) nor write (1), or whose data type is no code the drive
// library knows, refuses the file as unreadable; the list stays as it was.
TEST(SdoList, KindsAndTypesWithoutCodeAreRefused) {
    struct Case {
        const char* keys;
        bool accepted;
    };
    const Case cases[] = {
        {"CMD0\\SDO_Mode=7", false},  {"CMD0\\SDO_Mode=-1", false}, {"CMD0\\SDO_Mode=2", false},
        {"CMD0\\SDO_Type=0", false},  {"CMD0\\SDO_Type=11", false}, {"CMD0\\SDO_Type=99", false},
        {"CMD0\\SDO_Type=-7", false}, {"CMD0\\SDO_Mode=0", true},   {"CMD0\\SDO_Type=9", true},
        {"CMD0\\SDO_Type=27", true},
    };
    QTemporaryDir dir;
    ModelForSDODebug& model = list();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        keepOneCommand();
        const QString file =
            writeFile(dir, QByteArray("[Info]\nSDO_CmdCount=1\nCMD0\\SDO_Remark=file\n") + c.keys + "\n");
        QString error;
        EXPECT_EQ(model.importCommands(file, &error), c.accepted);
        ASSERT_EQ(model.rowCount(), 1);
        if (c.accepted) {
            EXPECT_EQ(model.commandAt(0).remark, "file");
        } else {
            EXPECT_EQ(error, "命令列表文件中有无法读取的值，未导入！");
            EXPECT_EQ(model.commandAt(0).remark, "kept");
        }
    }
}

// Texts the settings store reads as plain text, however they look, import as it reads them.
TEST(SdoList, LookalikesOfTypedValuesImportAsText) {
    struct Case {
        QByteArray value;
        QString remark;
    };
    const Case cases[] = {
        {"@home", "@home"},
        {"\"see manual, @p3\"", "see manual, @p3"},
        {"@Rect(1 2)", "@Rect(1 2)"},
        {"@Size(1 2 3)", "@Size(1 2 3)"},
        {"@Variant(x", "@Variant(x"},
        {"@String(text)", "text"},
        {"@@Variant(x)", "@Variant(x)"},
        {"\\x10041b", QString(QChar(0x41b))},
        {"a \\\n b", "a  b"},
        // Blanks at the end stay when an escape or a quote stands after them.
        {"a\\t", "a\t"},
        {"a \\x20 ", "a  "},
        // A comment ends at a lone CR too.
        {"x\r;comment\rCMD0\\SDO_Remark=after", "after"},
        {"x\n;comment\n  CMD0\\SDO_Remark=after", "after"},
        {"\"a \"  ", "a "},
    };
    QTemporaryDir dir;
    ModelForSDODebug& model = list();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        const QString file = writeFile(dir, "[Info]\nSDO_CmdCount=1\nCMD0\\SDO_Remark=" + c.value + "\n");
        QString error;
        ASSERT_TRUE(model.importCommands(file, &error)) << error.toStdString();
        ASSERT_EQ(model.rowCount(), 1);
        EXPECT_EQ(model.commandAt(0).remark, c.remark);
        // As the settings store reads it.
        EXPECT_EQ(QSettings(file, QSettings::IniFormat).value("Info/CMD0/SDO_Remark").toString(), c.remark);
    }
}

// Keys are found as the settings store finds them: a key the file spells with an empty part
// ("CMD0\\SDO_Index", or an empty name) is never found, one spelled with escapes is.
TEST(SdoList, KeysAreFoundAsTheSettingsStoreFindsThem) {
    QTemporaryDir dir;
    const QString file = writeFile(dir,
                                   "[Info]\nSDO_CmdCount=1\n=9\nCMD0\\\\SDO_Index=7\nCMD0%2FSDO_SubIndex=3\n"
                                   "CMD0\\SDO_Remark=r\n[Info\\CMD0]\nSDO_Type=6\n");
    ModelForSDODebug& model = list();
    ASSERT_TRUE(model.importCommands(file));
    ASSERT_EQ(model.rowCount(), 1);
    const SDOData read = model.commandAt(0);
    QSettings settings(file, QSettings::IniFormat);
    settings.beginGroup("Info/CMD0");
    EXPECT_EQ(read.index, settings.value("SDO_Index", 0).toUInt());
    EXPECT_EQ(read.index, 0u);
    EXPECT_EQ(read.subIndex, settings.value("SDO_SubIndex", 0).toUInt());
    EXPECT_EQ(read.subIndex, 3u);
    EXPECT_EQ(read.type, VELTRONA_UNSIGNED16);
    EXPECT_EQ(read.remark, "r");
}

TEST(SdoList, MovesAndUpdatesStayInsideTheList) {
    ModelForSDODebug& model = list();
    model.importCommands("/nonexistent/none.ini");
    for (uint32_t i = 0; i < 3; ++i) model.addCommand(SDOData(0x2000 + i, 0));
    EXPECT_FALSE(model.moveUp(0));
    EXPECT_FALSE(model.moveDown(2));
    EXPECT_FALSE(model.moveDown(-1));
    EXPECT_FALSE(model.moveUp(3));
    EXPECT_TRUE(model.moveDown(0));
    EXPECT_EQ(model.commandAt(0).index, 0x2001u);
    EXPECT_EQ(model.commandAt(1).index, 0x2000u);
    EXPECT_TRUE(model.moveUp(2));
    EXPECT_EQ(model.commandAt(1).index, 0x2002u);
    EXPECT_EQ(model.commandAt(2).index, 0x2000u);

    model.updateCommand(5, SDOData(0x3000, 0));
    model.updateCommand(-1, SDOData(0x3000, 0));
    EXPECT_EQ(model.rowCount(), 3);
    model.updateCommand(1, command(SDOData::Read, VELTRONA_INTEGER16, 0x605A, 0, false, "", "r"));
    EXPECT_EQ(model.commandAt(1).index, 0x605Au);
    EXPECT_EQ(model.commandAt(1).mode, SDOData::Read);
    model.insertCommand(0, SDOData(0x1000, 0));
    EXPECT_EQ(model.commandAt(0).index, 0x1000u);
    EXPECT_EQ(model.rowCount(), 4);
}

TEST(SdoDelegates, TextsAndComboEditors) {
    HexItemDelegrate hex;
    EXPECT_EQ(hex.displayText(QVariant(0u), QLocale()), "0x0000");
    EXPECT_EQ(hex.displayText(QVariant(0x6040u), QLocale()), "0x6040");
    EXPECT_EQ(hex.displayText(QVariant(1u), QLocale()), "0x0001");
    EXPECT_EQ(hex.displayText(QVariant(0x12345u), QLocale()), "0x12345");

    const QMap<SDOData::SDOMode, QString> modes = {{SDOData::Read, "Read"}, {SDOData::Write, "Write"}};
    ComboxItemDelegate<SDOData::SDOMode> delegate(modes);
    EXPECT_EQ(delegate.displayText(QVariant::fromValue(SDOData::Write), QLocale()), "Write");
    EXPECT_EQ(delegate.displayText(QVariant(0), QLocale()), "Read") << "plain numbers convert";
    EXPECT_EQ(delegate.displayText(QVariant("x"), QLocale()), "Read") << "no conversion gives 0";

    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), QVariant::fromValue(SDOData::Write));
    std::unique_ptr<QWidget> editor(
        delegate.itemEditorFactory()->createEditor(qMetaTypeId<SDOData::SDOMode>(), nullptr));
    auto* box = qobject_cast<QComboBox*>(editor.get());
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->count(), 2);
    EXPECT_EQ(box->itemText(0), "Read");
    delegate.setEditorData(box, model.index(0, 0));
    EXPECT_EQ(box->currentIndex(), 1);
    box->setCurrentIndex(0);
    delegate.setModelData(box, &model, model.index(0, 0));
    EXPECT_EQ(SdoMetaTypes::fromVariant<SDOData::SDOMode>(model.data(model.index(0, 0))), SDOData::Read);
    model.setData(model.index(0, 0), QVariant::fromValue(static_cast<SDOData::SDOMode>(7)));
    delegate.setEditorData(box, model.index(0, 0));
    EXPECT_EQ(box->currentIndex(), -1) << "no entry for a value without text";
}
