#pragma once
// The order of two cell texts in a sort by column: as hexadecimal numbers, else as decimal
// numbers (a trailing "%" allowed), else as moments, else as bytes.

#include <QString>

// <0, 0 or >0.
int CompareTexts(const QString& a, const QString& b);
