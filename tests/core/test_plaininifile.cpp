// The list files' reader against the settings store: each file of the tables reads key for key as
// QSettings reads it once it has read the whole file (as listing its keys does; a single lookup on a
// fresh QSettings reads only the section it looks in), and typed values are noted under whatever key
// they stand. Only regular files up to the size bound are read, without waiting on anything else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>

#include "manager/plaininifile.h"

namespace {

// The file text under a name of its own: the settings store caches files by name.
QString writeFile(const QTemporaryDir& dir, const QByteArray& text) {
    static int serial = 0;
    const QString name = dir.filePath(QStringLiteral("f%1.ini").arg(++serial));
    QFile f(name);
    if (f.open(QIODevice::WriteOnly)) f.write(text);
    return name;
}

QString latin1(const char* text) {
    return QString::fromLatin1(text);
}

// The bytes of a literal, NUL bytes inside it included.
template <int N>
QByteArray bytes(const char (&text)[N]) {
    return QByteArray(text, N - 1);
}

}  // namespace

TEST(PlainIniFile, ReadsEveryKeyAsTheSettingsStore) {
    struct Case {
        const char* name;
        QByteArray text;
        QString key;
        QVariant value;  // of `key`, in both readers
    };
    const Case cases[] = {
        {"mark before the first section", "\xEF\xBB\xBF[Info]\nn=1\n", "Info/n", "1"},
        {"mark: values are UTF-8", "\xEF\xBB\xBF[Info]\nr=\xE4\xB8\xAD\xE6\x96\x87\n", "Info/r",
         QString::fromUtf8("中文")},
        {"no mark: values are Latin-1", "[Info]\nr=\xE4\xB8\xAD\n", "Info/r", latin1("\xE4\xB8\xAD")},
        {"mark stays in the first top-level key", "\xEF\xBB\xBFk=v\n", latin1("\xEF\xBB\xBFk"), "v"},
        {"marks inside a value are dropped",
         "\xEF\xBB\xBF[Info]\nr=a\"\xEF\xBB\xBF"
         "b\"\n",
         "Info/r", "ab"},
        {"broken UTF-8", "\xEF\xBB\xBF[Info]\nr=a\xFF\n", "Info/r", QString("a") + QChar(0xFFFD)},
        {"keys stay Latin-1", "\xEF\xBB\xBF[Info]\n\xC3\xA4=1\n", latin1("Info/\xC3\xA4"), "1"},
        {"octal escape ends at 8", "x=\\18\n", "x", QString(QChar(1)) + "8"},
        {"octal escape of three digits", "x=\\1009\n", "x", "@9"},
        {"hexadecimal escape", "x=\\x1009\n", "x", QString(QChar(0x1009))},
        {"list item @@b", "x=a,@@b\n", "x", QStringList{"a", "@b"}},
        {"section over [General]", "[Info]\nn=1\n[General]\nInfo\\n=5\n", "Info/n", "1"},
        {"[General] first", "[General]\nInfo\\n=5\n[Info]\nn=1\n", "Info/n", "1"},
        {"subsection over section", "[Info\\CMD0]\nX=a\n[Info]\nCMD0\\X=b\n", "Info/CMD0/X", "a"},
        {"section first", "[Info]\nCMD0\\X=b\n[Info\\CMD0]\nX=a\n", "Info/CMD0/X", "a"},
        {"a section again", "[A]\nx=1\n[B]\ny=2\n[A]\nx=3\n", "A/x", "3"},
        // A section name is compared whole: one that only starts with "General" is a group of its own.
        {"NUL after General", bytes("[General\0]]\nx=1\n[General]\nx=2\n"),
         latin1("General") + QChar(0) + "/x", "1"},
        {"NUL after %General", bytes("[%General\0]\nx=1\n"), latin1("%General") + QChar(0) + "/x", "1"},
        {"NUL inside general", bytes("[gen\0eral]\nx=1\n"), latin1("gen") + QChar(0) + "eral/x", "1"},
        {"NUL after the blanks", bytes("[ GENERAL \0 ]\nx=1\n"), latin1("GENERAL ") + QChar(0) + "/x", "1"},
        {"%General", "[%GENERAL]\nx=1\n", "GENERAL/x", "1"},
        // The name ends at the line's end: a ']' after it (past a ';' or on a later line) is not looked at.
        {"']' after a ';'", "[A;]\nx=1\n", "A/x", "1"},
        {"']' on a later line", "[A\nx=1\n]y=2\n", "A/x", "1"},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = writeFile(dir, c.text);
        const PlainIniFile plain(file);
        QSettings settings(file, QSettings::IniFormat);
        const QStringList keys = settings.allKeys();
        EXPECT_FALSE(plain.holdsTypedValue());
        EXPECT_EQ(plain.value(c.key), c.value);
        EXPECT_EQ(settings.value(c.key), c.value);
        EXPECT_EQ(plain.keys().size(), keys.size());
        for (const QString& key : keys) {
            SCOPED_TRACE(key.toStdString());
            const QVariant missing(QStringLiteral("(missing)"));
            const QVariant mine = plain.value(key, missing);
            const QVariant theirs = settings.value(key, missing);
            EXPECT_EQ(mine.userType(), theirs.userType());
            EXPECT_EQ(mine, theirs);
        }
    }
}

// The settings store decodes a typed value under any key, the empty one included.
TEST(PlainIniFile, NotesTypedValuesUnderEveryKey) {
    struct Case {
        QByteArray text;
        QString typedKey;
    };
    const Case cases[] = {
        {"=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\a)\n[Info]\nn=1\n", ""},
        {"[Info]\nn=1\n[General]\n=@Rect(1 2 3 4)\n", ""},
        {"[Info]\n=@Size(1 2)\n", "Info/"},
        {"\xEF\xBB\xBF[Info]\nn=@DateTime(x)\n", "Info/n"},
        {"[B]\nx=@ByteArray(x)\n[A]\ny=@Point(1 2)\n", "A/y"},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const PlainIniFile plain(writeFile(dir, c.text));
        EXPECT_TRUE(plain.holdsTypedValue());
        EXPECT_EQ(plain.typedKey(), c.typedKey);
    }
}

namespace {

using namespace std::chrono_literals;

// Reads `fileName` on a thread of its own; the test fails when the read has not ended within 20 s. A
// read waiting on a FIFO is then let go (a writer opens and closes it); one reading without end is
// given 60 s more before the test program stops.
PlainIniFile readWithDeadline(const QString& fileName) {
    auto task = std::async(std::launch::async, [fileName] { return PlainIniFile(fileName); });
    if (task.wait_for(20s) == std::future_status::ready) return task.get();
    ADD_FAILURE() << fileName.toStdString() << " still being read after 20 s";
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (task.wait_for(10ms) != std::future_status::ready) {
        const int fd = ::open(QFile::encodeName(fileName).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
        if (std::chrono::steady_clock::now() > end) {
            std::fprintf(stderr, "%s: still being read after 80 s\n", fileName.toLocal8Bit().constData());
            std::abort();
        }
    }
    return task.get();
}

QString notRegularText(const QString& fileName) {
    return QString::fromUtf8("\"%1\"不是普通文件(目录、管道或设备等)，未导入！")
        .arg(QDir::toNativeSeparators(fileName));
}

QString tooLargeText(const QString& fileName) {
    return QString::fromUtf8("文件\"%1\"大于4 MB，未导入！").arg(QDir::toNativeSeparators(fileName));
}

QString tooManyText(const QString& fileName) {
    return QString::fromUtf8("文件\"%1\"中的条目多于100000条，未导入！")
        .arg(QDir::toNativeSeparators(fileName));
}

// "Info/n" = "1" and `more` keys of their own, in as many lines.
QByteArray manyKeys(int more) {
    QByteArray text = "[Info]\nn=1\n";
    for (int i = 0; i < more; ++i) text += "k" + QByteArray::number(i) + "=1\n";
    return text;
}

// A list of one key, "Info/n" = "1", padded with a comment to `size` bytes.
QByteArray paddedList(qint64 size) {
    QByteArray text = "[Info]\nn=1\n;";
    text += QByteArray(int(size - text.size() - 1), 'x');
    text += '\n';
    return text;
}

// Appends to the file being read once its first piece was read.
QString growingFile;
bool grown = false;
void growOnce() {
    if (grown) return;
    grown = true;
    QFile f(growingFile);
    if (f.open(QIODevice::Append)) f.write(QByteArray(int(PlainIniFile::kMaxFileBytes), ';'));
}

}  // namespace

// Only a regular file, or one a link leads to (the operator chose the name), of at most the bounds
// (bytes, and entries: what reading costs grows with them) is read; anything else reads as empty with a
// reason naming the file, and nothing waits on a FIFO or reads a device without end. A missing file
// reads as empty without a reason.
TEST(PlainIniFile, ReadsOnlyRegularFilesUpToTheBound) {
    ASSERT_EQ(PlainIniFile::kMaxFileBytes, 4 * 1024 * 1024) << "the texts below name 4 MB";
    ASSERT_EQ(PlainIniFile::kMaxEntries, 100000) << "the texts below name 100000 entries";
    const int entries = int(PlainIniFile::kMaxEntries);
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo.ini");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = dir.filePath("folder.ini");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString atBound = writeFile(dir, paddedList(PlainIniFile::kMaxFileBytes));
    const QString overBound = writeFile(dir, paddedList(PlainIniFile::kMaxFileBytes + 1));
    const QString large = writeFile(dir, "[Info]\nn=1\n");
    {
        QFile f(large);
        ASSERT_TRUE(f.resize(50 * 1000 * 1000));  // NUL bytes after the list
    }
    const QString link = dir.filePath("link.ini");
    ASSERT_TRUE(QFile::link(atBound, link));
    const QString linkToFifo = dir.filePath("linktofifo.ini");
    ASSERT_TRUE(QFile::link(fifo, linkToFifo));
    const QString missing = dir.filePath("none.ini");
    // Lines with a key or a section, and items of comma lists, count as entries.
    const QString entriesAtBound = writeFile(dir, manyKeys(entries - 2));
    const QString entryOverBound = writeFile(dir, manyKeys(entries - 1));
    const QString sectionsOverBound =
        writeFile(dir, "[Info]\nn=1\n" + QByteArray(entries, '\0').replace('\0', "[\n"));
    const QString itemsOverBound =
        writeFile(dir, "[Info]\nn=1\nx=" + QByteArray(entries - 2, '\0').replace('\0', "1,"));

    struct Case {
        const char* name;
        QString file;
        QString refusal;  // empty: read (or missing)
        int keys;         // read
    };
    const Case cases[] = {
        {"FIFO", fifo, notRegularText(fifo), 0},
        {"device without end", "/dev/zero", notRegularText("/dev/zero"), 0},
        {"directory", folder, notRegularText(folder), 0},
        {"link to a list", link, "", 1},
        {"link to a FIFO", linkToFifo, notRegularText(linkToFifo), 0},
        {"bytes at the bound", atBound, "", 1},
        {"one byte over the bound", overBound, tooLargeText(overBound), 0},
        {"50 MB", large, tooLargeText(large), 0},
        {"missing", missing, "", 0},
        {"entries at the bound", entriesAtBound, "", entries - 1},
        {"one key over the bound", entryOverBound, tooManyText(entryOverBound), 0},
        {"sections over the bound", sectionsOverBound, tooManyText(sectionsOverBound), 0},
        {"list items over the bound", itemsOverBound, tooManyText(itemsOverBound), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlainIniFile plain = readWithDeadline(c.file);
        EXPECT_EQ(plain.refusal(), c.refusal);
        EXPECT_EQ(plain.refused(), !c.refusal.isEmpty());
        EXPECT_EQ(plain.value("Info/n"), c.keys ? QVariant("1") : QVariant());
        EXPECT_EQ(plain.keys().size(), c.keys);
        EXPECT_FALSE(plain.holdsTypedValue());
    }
}

// A file that grows past the bound while it is read is refused: the read stops at the bound.
TEST(PlainIniFile, AFileGrowingPastTheBoundWhileReadIsRefused) {
    QTemporaryDir dir;
    growingFile = writeFile(dir, paddedList(256 * 1024));
    grown = false;
    PlainIniFile::setAfterReadForTest(&growOnce);
    const PlainIniFile plain = readWithDeadline(growingFile);
    PlainIniFile::setAfterReadForTest(nullptr);
    EXPECT_TRUE(grown);
    EXPECT_EQ(plain.refusal(), tooLargeText(growingFile));
    EXPECT_TRUE(plain.keys().isEmpty());
}
