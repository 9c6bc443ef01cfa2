#pragma once

#include <QCoreApplication>
#include <QList>
#include <QString>

#include "device/dictindex.h"

class PlainIniFile;

// One entry of a custom parameter list file.
struct CustomParaRecord {
    DictIndex key;
    QString default1;
    QString default2;
};

// Reads a custom parameter list file: [Info] ParasCount and the groups Para<n>. Only the groups the
// file holds are read, in the order of their numbers; numbers at or above the count are left over from
// a longer list and ignored. A key missing in a group takes its default (0, or an empty text). Needs no
// window.
class CustomParaListReader {
    Q_DECLARE_TR_FUNCTIONS(CustomParaListReader)

public:
    // The most parameters a list may declare; a file declaring more is refused.
    static constexpr int kMaxParas = 10000;

    // False with `error` set when the file is no regular file or larger than PlainIniFile::kMaxFileBytes
    // (the reason names it), declares more than kMaxParas parameters or holds a value that the settings
    // store would decode into a typed value (see PlainIniFile); `paras` then stays empty. A
    // missing file or count gives an empty list. The file is read as stored, in one pass (see
    // PlainIniFile).
    static bool read(const QString& fileName, QList<CustomParaRecord>& paras, QString& error);

private:
    static bool readList(const PlainIniFile& file, QList<CustomParaRecord>& paras, QString& error);
};
