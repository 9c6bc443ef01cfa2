#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <cstdint>

// One expected object value of a verification file.
struct ChkEntry {
    uint32_t index = 0;
    uint32_t subIndex = 0;
    int type = 0;  // CiA 301 data-type code, 2..9
    bool isHex = false;
    QString value;  // expected value as written in the file
    QString name;   // the entry's group name in the file ("Entry3"), for messages
    // The key of the entry whose text is not a number of its kind (index, subIndex, type, isHex); empty
    // when every key read well.
    QString badKey;
};

// Checks the current node against a reference file of expected object values and writes a report for
// the operator.
//
// File: an INI file with the group "DictEntries" holding one child group per entry (Entry0, Entry1, ...)
// with the keys index, subIndex (unsigned decimal), type (2..9), isHex (true or false) and value (the
// expected number, decimal or, with isHex true, hexadecimal with or without 0x; the expected text for
// type 9). A missing key reads as 0, false or empty.
// The name is kept on purpose: its callers use it.
class Chkparas : public QObject {
    Q_OBJECT
public:
    explicit Chkparas(QObject* parent = nullptr) : QObject(parent) {}

    // Empties `entries` and appends the file's entries in the order the settings object lists the groups
    // (sorted as text: Entry10 before Entry2). A missing or unreadable file gives an empty list and true.
    // The file is read as stored, never decoding a typed value the settings store would decode
    // ("@Variant(...)", see PlainIniFile): an entry holding one gets that key as its badKey, so that
    // the verification names it; a file holding one elsewhere is refused (false, nothing read).
    bool readEntries(const QString& fileName, QList<ChkEntry>& entries);

    // Reads every entry's object from the node and compares it with the expected value. True when every
    // check passed; `report` receives the operator's report. An entry whose keys or expected value do not
    // parse makes the file unusable: nothing is read and the report names the entries.
    bool verify(int deviceIndex, int nodeId, const QList<ChkEntry>& entries, QString& report);

private:
    // Empty when the entry's keys and expected value parse; otherwise what is wrong, for the report.
    static QString fileProblem(const ChkEntry& entry);
};
