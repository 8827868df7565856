#include "model/PlainStringOrder.h"

#include "model/StableKeySort.h"
#include "platform/Paths.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace
{

// Below U+0300 every character is NFC already and none combines with a neighbour, so the
// common case (ASCII file names, minute keys) needs no trip through ICU.
bool triviallyComposed(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x0300)
            return false;
    return true;
}

icu::UnicodeString alias(const QString &text)
{
    // Read-only alias: no copy of the text.
    return icu::UnicodeString(false, reinterpret_cast<const char16_t *>(text.utf16()),
                              static_cast<int32_t>(text.size()));
}

} // namespace

QString canonicallyComposed(const QString &text)
{
    if (triviallyComposed(text))
        return text;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || nfc == nullptr)
        return text;
    const icu::UnicodeString source = alias(text);
    if (nfc->isNormalized(source, status) && U_SUCCESS(status))
        return text;
    status = U_ZERO_ERROR;
    const icu::UnicodeString composed = nfc->normalize(source, status);
    if (U_FAILURE(status))
        return text;
    return QString(reinterpret_cast<const QChar *>(composed.getBuffer()), composed.length());
}

namespace
{

// Code point order of two texts already composed. UTF-16 code units alone would put U+10000
// and above (surrogates, 0xD800-0xDFFF) before U+E000-U+FFFF; ICU corrects that.
int composedCompare(const QString &a, const QString &b)
{
    return alias(a).compareCodePointOrder(alias(b));
}

} // namespace

int plainStringCompare(const QString &a, const QString &b)
{
    return composedCompare(canonicallyComposed(a), canonicallyComposed(b));
}

bool plainStringOrder(const QString &a, const QString &b)
{
    return plainStringCompare(a, b) < 0;
}

QStringList sortedPlain(QStringList strings)
{
    return stableSortedByKey(
        QList<QString>(std::move(strings)), [](const QString &s) { return canonicallyComposed(s); },
        [](const QString &a, const QString &b) { return composedCompare(a, b) < 0; });
}
bool fileNameOrder(const QString &a, const QString &b)
{
    return plainStringOrder(paths::lastComponent(a), paths::lastComponent(b));
}

QStringList sortedByFileName(QStringList files)
{
    return stableSortedByKey(
        QList<QString>(std::move(files)),
        [](const QString &file) { return canonicallyComposed(paths::lastComponent(file)); },
        // Already composed: plainStringCompare's normalising finds nothing to do.
        [](const QString &a, const QString &b) { return plainStringCompare(a, b) < 0; });
}
