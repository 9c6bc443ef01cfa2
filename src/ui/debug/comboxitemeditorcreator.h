#pragma once

#include <QComboBox>
#include <QItemEditorCreatorBase>
#include <QMap>
#include <QString>
#include <QVariant>

// Creates a combo box with one entry per map element (ascending key): the text, with the key as a
// QVariant of T in the entry's user data.
// The name "Combox" is kept on purpose: its callers use it.
template <typename T>
class ComboxItemEditorCreator : public QStandardItemEditorCreator<QComboBox> {
public:
    explicit ComboxItemEditorCreator(const QMap<T, QString>& texts) : m_texts(texts) {}
    ~ComboxItemEditorCreator() override = default;

    QWidget* createWidget(QWidget* parent) const override {
        auto* box = new QComboBox(parent);
        for (auto it = m_texts.cbegin(); it != m_texts.cend(); ++it)
            box->addItem(it.value(), QVariant::fromValue<T>(it.key()));
        return box;
    }

    QByteArray valuePropertyName() const override {
        return QStandardItemEditorCreator<QComboBox>::valuePropertyName();
    }

private:
    QMap<T, QString> m_texts;
};
