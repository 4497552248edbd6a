#pragma once
// What an edit control accepts as typed: a character limit, digits only, or the shape of a
// dotted IPv4 address. Text set by the program is never checked (as with a classic edit),
// and a text already over the limit may still be shortened.

#include <QValidator>

class QLineEdit;

class CEditValidator : public QValidator {
    Q_OBJECT
public:
    enum class Kind { Any, Digits, Ipv4 };

    CEditValidator(QLineEdit* edit, Kind kind);

    State validate(QString& input, int& pos) const override;

    void SetMaxChars(int maxChars) { m_nMaxChars = maxChars < 0 ? 0 : maxChars; }
    int GetMaxChars() const { return m_nMaxChars; }
    Kind GetKind() const { return m_kind; }

    // The validator of edit, created (of kind Any) when it has none of ours.
    static CEditValidator* Of(QLineEdit* edit);

private:
    Kind m_kind;
    int m_nMaxChars = 0; // 0: no limit
    int m_nAcceptedSize;
};
