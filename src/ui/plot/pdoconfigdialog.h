#pragma once

#include <QDialog>
#include <QList>

namespace Ui {
class PDOConfigDialog;
}
class PDOConfigItem;

// The PDO mapping dialog of the Custom and Listen working modes: one editor per PDO 0 to 3.
class PDOConfigDialog : public QDialog {
    Q_OBJECT
public:
    explicit PDOConfigDialog(QWidget* parent = nullptr);
    ~PDOConfigDialog() override;

    const QList<PDOConfigItem*>& items() const { return m_items; }

private:
    Ui::PDOConfigDialog* m_ui;
    QList<PDOConfigItem*> m_items;
};
