#pragma once

#include <QCoreApplication>
#include <QList>
#include <QString>

#include "device/sdodata.h"

class PlainIniFile;

// Reads an SDO command-list file: [Info] SDO_CmdCount and the groups CMD<n> under it. Only the command
// groups the file holds are read, in the order of their numbers; numbers at or above the count are left
// over from a longer list and ignored. A key missing in a group takes its default (index and subindex
// 0, a write, type uint8, empty texts). Needs no window.
class SdoCommandListReader {
    Q_DECLARE_TR_FUNCTIONS(SdoCommandListReader)

public:
    // The most commands a list may declare; a file declaring more is refused.
    static constexpr int kMaxCommands = 10000;

    // False with `error` set when the file is no regular file or larger than PlainIniFile::kMaxFileBytes
    // (the reason names it), declares more than kMaxCommands commands, holds a value
    // that the settings store would decode into a typed value (see PlainIniFile), or a command whose
    // SDO_Mode is neither 0 nor 1 or whose SDO_Type is no data-type code of veltrona_DataType;
    // `commands` then stays empty. A missing file or count gives an empty list. The file is read as
    // stored, in one pass (see PlainIniFile).
    static bool read(const QString& fileName, QList<SDOData>& commands, QString& error);

private:
    static QString unreadableText();
    static bool readList(const PlainIniFile& file, QList<SDOData>& commands, QString& error);
};
