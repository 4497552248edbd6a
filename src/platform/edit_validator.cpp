/*
 * Checks each candidate text of a QLineEdit, first against a length limit, then against the rule
 * of its kind. The size of the edit's current text is followed through textChanged, which lets
 * validate tell a growing text from a shrinking one. Of finds the edit's validator or attaches a
 * new one.
 */
#include "platform/edit_validator.h"

#include <QLineEdit>

CEditValidator::CEditValidator(QLineEdit* edit, Kind kind)
    : QValidator(edit), m_kind(kind), m_nAcceptedSize(static_cast<int>(edit->text().size())) {
    // During validation the edit already holds the candidate, so the size it had before the
    // change is kept here.
    connect(edit, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_nAcceptedSize = static_cast<int>(text.size()); });
}

namespace {

// Up to four groups of at most three digits, each at most 255, separated by single dots.
QValidator::State ValidateIpv4(const QString& input) {
    if (input.isEmpty())
        return QValidator::Intermediate;
    int nGroups = 1;
    int nDigits = 0;
    int nValue = 0;
    for (QChar ch : input) {
        if (ch == QLatin1Char('.')) {
            // Refuses ".1" and "1..2" for the missing digits, and a fourth dot because it would
            // open a fifth group.
            if (nDigits == 0 || ++nGroups > 4)
                return QValidator::Invalid;
            nDigits = 0;
            nValue = 0;
        } else if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) {
            if (++nDigits > 3)
                return QValidator::Invalid;
            nValue = nValue * 10 + (ch.unicode() - '0');
            if (nValue > 255)
                return QValidator::Invalid;
        } else {
            return QValidator::Invalid;
        }
    }
    // "10.0.0." has four groups but no digit in the last, so it stays Intermediate and typing can
    // go on.
    return nGroups == 4 && nDigits > 0 ? QValidator::Acceptable : QValidator::Intermediate;
}

} // namespace

QValidator::State CEditValidator::validate(QString& input, int& /*pos*/) const {
    // With a limit of 5 and a current size of 8, a text of 7 passes and one of 9 is refused.
    if (m_nMaxChars > 0 && input.size() > m_nMaxChars && input.size() > m_nAcceptedSize)
        return Invalid;
    switch (m_kind) {
    case Kind::Any:
        return Acceptable;
    case Kind::Digits:
        for (QChar ch : input) {
            if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
                return Invalid;
        }
        return Acceptable;
    case Kind::Ipv4:
        return ValidateIpv4(input);
    }
    return Acceptable;
}

CEditValidator* CEditValidator::Of(QLineEdit* edit) {
    // The cast gives null for a validator of another class too, which is then replaced.
    auto* pValidator = qobject_cast<CEditValidator*>(const_cast<QValidator*>(edit->validator()));
    if (!pValidator) {
        pValidator = new CEditValidator(edit, Kind::Any);
        edit->setValidator(pValidator);
    }
    return pValidator;
}
