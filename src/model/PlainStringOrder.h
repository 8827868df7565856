#pragma once

#include <QString>
#include <QStringList>

// The plain string order of the program: two strings are brought to their canonically composed
// form (Unicode NFC) and compared code point by code point. Case-sensitive and independent of
// the locale, so "B" comes before "a", "Rear" before "front", and a minute key
// "2024-01-05_10-03" before "2024-01-05_10-12". A precomposed "é" and "e" followed by a
// combining acute accent are equal. Code points above U+FFFF order after U+FFFF (not by their
// UTF-16 code units). Pure functions, thread-safe.

// The canonically composed form (NFC) of a text. Returned unchanged when it is NFC already or
// cannot be normalised.
QString canonicallyComposed(const QString &text);

// Negative, zero or positive as `a` comes before, equals or comes after `b`.
int plainStringCompare(const QString &a, const QString &b);

// Does `a` come before `b`?
bool plainStringOrder(const QString &a, const QString &b);

// The strings sorted ascending by the plain order; equal strings keep their relative order.
// Normalises each string once.
QStringList sortedPlain(QStringList strings);

// File paths by their last path component in the plain string order; the folders play no part.
// For camera and minute files.
bool fileNameOrder(const QString &a, const QString &b);
QStringList sortedByFileName(QStringList files);
