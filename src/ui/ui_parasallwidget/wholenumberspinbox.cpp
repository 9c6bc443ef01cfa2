#include "ui/ui_parasallwidget/wholenumberspinbox.h"

#include <QRegularExpression>
#include <limits>

#include "device/valuetext.h"
#include "veltrona/veltrona.h"

WholeNumberSpinBox::WholeNumberSpinBox(int dataType, QWidget* parent)
    : QSpinBox(parent),
      m_dataType(dataType >= VELTRONA_INTEGER8 && dataType <= VELTRONA_INTEGER32 ? dataType
                                                                                 : VELTRONA_INTEGER32) {
    setFrame(false);
    setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

bool WholeNumberSpinBox::parse(const QString& text, int& value) const {
    QVariant parsed;
    // A pattern of the row's width first; a value beyond the row's type is kept as an int for the write
    // to refuse with its reason.
    if (ValueText::parse(m_dataType, text, ValueText::Base::DecimalOrHex, parsed) !=
            ValueText::Refusal::None &&
        ValueText::parse(VELTRONA_INTEGER32, text, ValueText::Base::DecimalOrHex, parsed) !=
            ValueText::Refusal::None)
        return false;
    value = parsed.toInt();
    return true;
}

QValidator::State WholeNumberSpinBox::validate(QString& input, int& /*pos*/) const {
    int value = 0;
    if (parse(input, value))
        return value >= minimum() && value <= maximum() ? QValidator::Acceptable : QValidator::Intermediate;
    // The start of a number: a sign, a 0x prefix or nothing yet.
    static const QRegularExpression start(QStringLiteral("^\\s*[+-]?(0[xX]?)?\\s*$"));
    return start.match(input).hasMatch() ? QValidator::Intermediate : QValidator::Invalid;
}

int WholeNumberSpinBox::valueFromText(const QString& text) const {
    int v = value();
    parse(text, v);
    return v;
}
