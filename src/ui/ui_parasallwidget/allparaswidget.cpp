#include "ui/ui_parasallwidget/allparaswidget.h"

#include <QCheckBox>
#include <QHBoxLayout>

#include "ui/ui_parasallwidget/paramsmodel.h"
#include "ui/ui_parasallwidget/paramsview.h"

AllParasWidget::AllParasWidget(QWidget* parent)
    : IParasWidget(tr("全部参数"), tr("添加到自定义参数列表"), parent) {
    controls->addWidget(cbxHex);
    setStyleSheet(styleSheet() + QStringLiteral("QComboBox{padding-top:0px;padding-bottom:0px;}"));
    showModel(&ParamsModel::instance());
    tableView->hideColumn(6);
    tableView->hideColumn(7);
}

void AllParasWidget::actOn(const DictIndex& key) {
    ParamsModel::instance().addCustomPara(key);
}
