#include "ui/ui_parasallwidget/customparaswidget.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRegExp>
#include <QVBoxLayout>

#include "ui/ui_parasallwidget/mysortfilterproxymodel.h"
#include "ui/ui_parasallwidget/paramsmodel.h"
#include "ui/ui_parasallwidget/paramsview.h"

CustomParasWidget::CustomParasWidget(QWidget* parent) : IParasWidget(tr("自定义"), tr("移除"), parent) {
    // The page's own buttons make a second row under the common one: in one row they would need more
    // width than the page gets beside the right-hand column on a 1366 px wide screen.
    controls->setSpacing(20);
    auto* ownRow = new QHBoxLayout();
    ownRow->setSpacing(20);
    ownRow->setContentsMargins(0, 3, 0, 0);
    ownRow->addStretch();
    const struct {
        const char* name;
        QString text;
    } buttons[] = {{"btnParas1", tr("填入默认参数1")},
                   {"btnParas2", tr("填入默认参数2")},
                   {"btnImport", tr("导入")},
                   {"btnExport", tr("导出")}};
    for (const auto& b : buttons) {
        auto* button = new QPushButton(b.text, this);
        button->setObjectName(QString::fromLatin1(b.name));
        ownRow->addWidget(button);
    }
    ownRow->addWidget(cbxHex);
    ownRow->addStretch();
    qobject_cast<QVBoxLayout*>(layout())->addLayout(ownRow);

    ParamsModel& model = ParamsModel::instance();
    m_proxy = new MySortFilterProxyModel(this);
    m_proxy->setSourceModel(&model);
    m_proxy->setFilterKeyColumn(0);
    showModel(m_proxy);
    tableView->hideColumn(5);
    connect(&model, &ParamsModel::customParaUpdate, this, &CustomParasWidget::updateCustomParas);
    updateCustomParas();
}

void CustomParasWidget::on_btnParas1_clicked() {
    ParamsModel::instance().applyDefault1();
}

void CustomParasWidget::on_btnParas2_clicked() {
    ParamsModel::instance().applyDefault2();
}

void CustomParasWidget::on_btnImport_clicked() {
    ParamsModel::instance().importCustomParas();
}

void CustomParasWidget::on_btnExport_clicked() {
    ParamsModel::instance().exportCustomParas();
}

void CustomParasWidget::updateCustomParas() {
    const QList<DictIndex> list = ParamsModel::instance().customList;
    QStringList patterns{QStringLiteral("0x0000000")};
    for (const DictIndex& key : list)
        patterns << QStringLiteral("0x") + QString::number(key.index, 16) + QStringLiteral("0x") +
                        QString::number(key.subIndex, 16);
    m_proxy->setFilterRegExp(QRegExp(patterns.join(QLatin1Char('|')), Qt::CaseSensitive, QRegExp::RegExp));
}

int CustomParasWidget::modelRow(const QModelIndex& viewIndex) const {
    return m_proxy->mapToSource(viewIndex).row();
}

void CustomParasWidget::actOn(const DictIndex& key) {
    ParamsModel::instance().removeCustomPara(key);
}
