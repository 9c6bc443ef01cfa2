#pragma once

#include <QLabel>
#include <QMap>

#include "device/ishowiteminterface.h"

// The menu bar's label of the drive's error code (object 0x603F), read from the drive library's local
// dictionary on every refresh while a PDO of the current node brings it, else as the node's last emergency
// frame told it; red while the code is not 0.
class ShowItemForErr : public QLabel, public IShowItemInterface {
    Q_OBJECT
public:
    explicit ShowItemForErr(QWidget* parent = nullptr);
    ~ShowItemForErr() override;

    void refresh() override;
    void reset() override;

    // The text shown for a code: "[错误码]:0x<hex>" and, for a code other than 0, its meaning.
    static QString codeText(uint16_t code);
    // Applies the "error" property (re-evaluating the style sheet when it changes).
    void showCode(uint16_t code);

    // The local value counts while a PDO of the current node brought it within this many milliseconds.
    static constexpr qint64 PdoFreshMs = 1000;

private:
    static const QMap<uint16_t, QString>& errorTable();
    static uint16_t currentCode();
};
