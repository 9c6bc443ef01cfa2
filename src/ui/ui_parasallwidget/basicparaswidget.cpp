#include "ui/ui_parasallwidget/basicparaswidget.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QRegExp>
#include <QSortFilterProxyModel>

#include "ui/ui_parasallwidget/paramsmodel.h"
#include "ui/ui_parasallwidget/paramsview.h"

BasicParasWidget::BasicParasWidget(QWidget* parent)
    : IParasWidget(tr("参数设置"), tr("添加到自定义参数列表"), parent) {
    controls->addWidget(cbxHex);
    m_proxy = new QSortFilterProxyModel(this);
    m_proxy->setSourceModel(&ParamsModel::instance());
    m_proxy->setFilterKeyColumn(0);
    m_proxy->setFilterRegExp(QRegExp(QStringLiteral("0x2..|0x6.."), Qt::CaseSensitive, QRegExp::RegExp));
    showModel(m_proxy);
    tableView->hideColumn(6);
    tableView->hideColumn(7);
}

int BasicParasWidget::modelRow(const QModelIndex& viewIndex) const {
    return m_proxy->mapToSource(viewIndex).row();
}

void BasicParasWidget::actOn(const DictIndex& key) {
    ParamsModel::instance().addCustomPara(key);
}
