#pragma once

#include <QStandardItemModel>

// The mappings of one PDO: a row per mapped object with its number, index, subindex and data type.
class PDOConfigItemModel : public QStandardItemModel {
    Q_OBJECT
public:
    enum Column { ColNumber = 0, ColIndex = 1, ColSubIndex = 2, ColType = 3 };

    explicit PDOConfigItemModel(QObject* parent = nullptr);

    // Appends "Mapped<n>", 0x6064, subindex 0, INTEGER32.
    void addRow();
};
