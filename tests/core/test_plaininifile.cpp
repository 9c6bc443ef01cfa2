// The list files' reader against the settings store: each file of the tables reads key for key as
// QSettings reads it once it has read the whole file (as listing its keys does; a single lookup on a
// fresh QSettings reads only the section it looks in), and typed values are noted under whatever key
// they stand.
#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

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
