#pragma once

#include <QString>

#include <cstdint>

// Why a .cube file could not be turned into a LUT. Plain value type; the description is
// the fixed English text the LUT panel shows the user.
class LUTError
{
  public:
    enum class Kind {
        sizeMismatch,  // the number of data rows differs from N x N x N
        invalidFormat, // no usable size line (or a size this program refuses)
        notA3DLUT,     // a 1D LUT
    };

    static LUTError sizeMismatch(int64_t expected, int64_t got);
    static LUTError invalidFormat(const QString &message);
    static LUTError notA3DLUT();

    Kind kind() const { return m_kind; }
    // Payloads; meaningful only for the matching kind.
    int64_t expected() const { return m_expected; }
    int64_t got() const { return m_got; }
    const QString &message() const { return m_message; }

    QString description() const;

    friend bool operator==(const LUTError &, const LUTError &) = default;

  private:
    LUTError(Kind kind) : m_kind(kind) {}

    Kind m_kind;
    int64_t m_expected = 0;
    int64_t m_got = 0;
    QString m_message;
};
