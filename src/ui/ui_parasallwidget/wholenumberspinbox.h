#pragma once

#include <QSpinBox>

// Qt's integer spin box for a signed parameter cell that also takes hexadecimal after 0x, read by the
// shared value parser (ValueText): for the row's data type a pattern of its width is its two's
// complement (0xFF in an INTEGER8 row is -1). Any int can be typed, as in Qt's own spin box; the write
// checks the row's range and refuses what does not fit.
class WholeNumberSpinBox : public QSpinBox {
    Q_OBJECT
public:
    // dataType: the row's data-type code (2..4); any other code reads text as INTEGER32.
    explicit WholeNumberSpinBox(int dataType, QWidget* parent = nullptr);

    // The value of text, false when it is no whole number or does not fit an int.
    bool parse(const QString& text, int& value) const;

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    int valueFromText(const QString& text) const override;

private:
    int m_dataType;
};
