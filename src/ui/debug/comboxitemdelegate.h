#pragma once

#include <QComboBox>
#include <QItemEditorFactory>
#include <QMap>
#include <QStyledItemDelegate>

#include "ui/debug/comboxitemeditorcreator.h"
#include "ui/debug/sdometatypes.h"

// Shows an enumeration cell as the map's text for its value and edits it with a combo box over the map.
// The name "Combox" is kept on purpose: its callers use it.
template <typename T>
class ComboxItemDelegate : public QStyledItemDelegate {
public:
    ComboxItemDelegate(const QMap<T, QString>& texts, QObject* parent = nullptr)
        : QStyledItemDelegate(parent), m_texts(texts) {
        m_factory.registerEditor(qMetaTypeId<T>(), new ComboxItemEditorCreator<T>(m_texts));
        setItemEditorFactory(&m_factory);
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* box = qobject_cast<QComboBox*>(editor);
        if (!box) return QStyledItemDelegate::setEditorData(editor, index);
        const T value = SdoMetaTypes::fromVariant<T>(index.data(Qt::DisplayRole));
        box->setCurrentIndex(box->findData(QVariant::fromValue<T>(value)));
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        auto* box = qobject_cast<QComboBox*>(editor);
        if (!box) return QStyledItemDelegate::setModelData(editor, model, index);
        if (box->currentIndex() < 0) return;
        model->setData(index, box->currentData(), Qt::EditRole);
    }

    QString displayText(const QVariant& value, const QLocale& /*locale*/) const override {
        return m_texts.value(SdoMetaTypes::fromVariant<T>(value));
    }

private:
    QMap<T, QString> m_texts;
    QItemEditorFactory m_factory;
};
