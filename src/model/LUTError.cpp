/*
 * Builds LUTError values through three named constructors, each setting its kind and only that
 * kind's payload. The unused payloads keep 0 and an empty message, so equality still compares
 * them.
 */
#include "model/LUTError.h"

LUTError LUTError::sizeMismatch(int64_t expected, int64_t got)
{
    LUTError error(Kind::sizeMismatch);
    error.m_expected = expected;
    error.m_got = got;
    return error;
}

LUTError LUTError::invalidFormat(const QString &message)
{
    LUTError error(Kind::invalidFormat);
    error.m_message = message;
    return error;
}

LUTError LUTError::notA3DLUT()
{
    return LUTError(Kind::notA3DLUT);
}

QString LUTError::description() const
{
    switch (m_kind) {
    case Kind::sizeMismatch:
        // Example: sizeMismatch(4913, 4900) reads "Expected 4913 LUT entries, got 4900."
        return QStringLiteral("Expected %1 LUT entries, got %2.").arg(m_expected).arg(m_got);
    case Kind::invalidFormat:
        return QStringLiteral("Invalid .cube file: ") + m_message;
    case Kind::notA3DLUT:
        return QStringLiteral("Only 3D LUTs (.cube files with LUT_3D_SIZE) are supported.");
    }
    return {};
}
