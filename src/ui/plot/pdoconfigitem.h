#pragma once

#include <QWidget>

#include "workingmode/src/pdoconfig.h"

namespace Ui {
class PDOConfigItem;
}
class PDOConfigItemModel;

// The mapping editor of one PDO (0 to 3): a table of mapped objects and an enable box that applies the
// mapping through the working-mode manager (ticked) or withdraws the PDO (unticked).
class PDOConfigItem : public QWidget {
    Q_OBJECT
public:
    explicit PDOConfigItem(int pdoNumber, QWidget* parent = nullptr);
    ~PDOConfigItem() override;

    int pdoNumber() const { return m_pdoNumber; }
    PDOConfigItemModel* model() const { return m_model; }
    // The rows as a PdoConfig; false with the first bad row (1-based) when a row names an index outside
    // the mappable list, a subindex above 127 or a type without accessor.
    bool buildConfig(PdoConfig& config, int& badRow) const;

public slots:
    void on_btnAdd_clicked();
    void on_btnRemove_clicked();
    void on_cbxEnable_toggled(bool checked);
    void clearAll();

private:
    Ui::PDOConfigItem* m_ui;
    int m_pdoNumber;
    PDOConfigItemModel* m_model;
};
