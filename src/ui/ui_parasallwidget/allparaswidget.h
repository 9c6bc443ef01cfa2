#pragma once

#include "ui/ui_parasallwidget/iparaswidget.h"

// The page with every parameter of the dictionary.
class AllParasWidget : public IParasWidget {
    Q_OBJECT
public:
    // parent: the main window.
    explicit AllParasWidget(QWidget* parent = nullptr);

protected:
    void actOn(const DictIndex& key) override;
};
