#include "model/LUTData.h"

#include "platform/BoundedFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringView>

#include <cerrno>
#include <cmath>
#include <limits>
#include <locale.h>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

static_assert(LUTData::maxFileBytes == kCubeMaxBytes);

// Line breaks: LF, VT, FF, CR, NEL and the Unicode line and paragraph separators. CR LF
// therefore makes an empty line in between, which the parser skips like any empty line.
bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Blanks and tabs: the tab and every Unicode space separator (no line breaks).
bool isHorizontalSpace(QChar c)
{
    return c.unicode() == u'\t' || c.category() == QChar::Separator_Space;
}

QStringView trimmed(QStringView s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && isHorizontalSpace(s[begin]))
        ++begin;
    while (end > begin && isHorizontalSpace(s[end - 1]))
        --end;
    return s.sliced(begin, end - begin);
}

// Hands each piece between horizontal spaces to `sink` (empty pieces never occur) until the
// sink returns false.
template <typename Sink> void forEachPiece(QStringView line, Sink sink)
{
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n) {
        while (i < n && isHorizontalSpace(line[i]))
            ++i;
        if (i >= n)
            break;
        const qsizetype start = i;
        while (i < n && !isHorizontalSpace(line[i]))
            ++i;
        if (!sink(line.sliced(start, i - start)))
            return;
    }
}

// A decimal integer: optional sign, then ASCII digits only, within the 64-bit signed range.
std::optional<int64_t> parseInteger(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i >= text.size())
        return std::nullopt;
    // Accumulate negatively so that the minimum value fits.
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        if (__builtin_mul_overflow(value, int64_t(10), &value) ||
            __builtin_sub_overflow(value, int64_t(c - u'0'), &value))
            return std::nullopt;
    }
    if (!negative) {
        if (value == std::numeric_limits<int64_t>::min())
            return std::nullopt;
        value = -value;
    }
    return value;
}

// The C locale's number syntax, independent of the process locale (the application sets the
// user's locale at start, which would change the decimal separator).
locale_t cubeCLocale()
{
    static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

// A whole piece as a 32-bit float. Infinities, NaN and values beyond the float range are
// refused: they would turn into undefined pixel values when the table is applied.
std::optional<float> parseFloat(QStringView text, std::string &scratch)
{
    scratch.clear();
    scratch.reserve(static_cast<size_t>(text.size()));
    for (QChar c : text) {
        if (c.unicode() == 0 || c.unicode() > 0x7F)
            return std::nullopt;
        scratch.push_back(static_cast<char>(c.unicode()));
    }
    if (scratch.empty())
        return std::nullopt;
    char *end = nullptr;
    errno = 0;
    const float value = ::strtof_l(scratch.c_str(), &end, cubeCLocale());
    if (end != scratch.c_str() + scratch.size())
        return std::nullopt;
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

// Uppercases only the head of the line: the keywords are at most 18 characters, and
// uppercasing never shortens text, so the head decides every prefix test.
bool startsWithKeyword(const QString &upperHead, QStringView keyword)
{
    return QStringView(upperHead).startsWith(keyword);
}

QString fileDisplayName(const QString &path)
{
    return QFileInfo(path).fileName();
}

QString quoted(const QString &path)
{
    return QStringLiteral("\u201C") + fileDisplayName(path) + QStringLiteral("\u201D");
}

// The read error texts the user sees, worded like the system's own file errors.
CubeReadError readErrorFor(const QString &path, int error)
{
    const QString name = quoted(path);
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return {
            QStringLiteral("The file %1 couldn\u2019t be opened because there is no such file.").arg(name)};
    case EACCES:
    case EPERM:
        return {QStringLiteral(
                    "The file %1 couldn\u2019t be opened because you don\u2019t have permission to view it.")
                    .arg(name)};
    case EFBIG:
        return {QStringLiteral("The file %1 couldn\u2019t be opened because it is too large.").arg(name)};
    default:
        return {QStringLiteral("The file %1 couldn\u2019t be opened.").arg(name)};
    }
}

QString nameWithoutExtension(const QString &path)
{
    const QString file = QFileInfo(path).fileName();
    const qsizetype dot = file.lastIndexOf(u'.');
    // A leading dot marks a hidden file, not an extension.
    if (dot <= 0 || dot == file.size() - 1)
        return file;
    return file.left(dot);
}

} // namespace

bool LUTData::isUsable() const
{
    if (dimension < 2 || dimension > maxDimension)
        return false;
    const qsizetype n = dimension;
    return cubeData.size() == n * n * n * 16;
}

LUTParseResult LUTData::parseCube(const QString &path)
{
    // stat() only picks the wording of a failure; the bounded read makes the real checks on
    // the descriptor it opens.
    struct stat st {
    };
    const QByteArray native = QFile::encodeName(path);
    if (::stat(native.constData(), &st) != 0)
        return readErrorFor(path, errno);
    if (!S_ISREG(st.st_mode))
        return readErrorFor(path, EISDIR);
    if (st.st_size > maxFileBytes)
        return readErrorFor(path, EFBIG);
    const std::optional<QByteArray> bytes = readBounded(path, maxFileBytes);
    if (!bytes)
        return readErrorFor(path, ::access(native.constData(), R_OK) != 0 ? errno : EIO);
    return parseCubeBytes(*bytes, path);
}

LUTParseResult LUTData::parseCubeBytes(const QByteArray &bytes, const QString &path)
{
    QStringDecoder decoder(QStringConverter::Utf8);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return CubeReadError{
            QStringLiteral("The file %1 couldn\u2019t be opened using text encoding Unicode (UTF-8).")
                .arg(quoted(path))};

    std::optional<int64_t> size;
    QByteArray table;
    int64_t rows = 0;
    std::string scratch;

    const QStringView all(text);
    qsizetype lineStart = 0;
    const qsizetype length = all.size();
    while (lineStart <= length) {
        qsizetype lineEnd = lineStart;
        while (lineEnd < length && !isLineBreak(all[lineEnd]))
            ++lineEnd;
        const QStringView line = trimmed(all.sliced(lineStart, lineEnd - lineStart));
        lineStart = lineEnd + 1;

        if (line.isEmpty() || line.front() == u'#')
            continue;

        // Data lines start with a digit, sign or point; only other lines can hold a keyword.
        const char16_t first = line.front().unicode();
        const bool maybeKeyword =
            !((first >= u'0' && first <= u'9') || first == u'-' || first == u'+' || first == u'.');
        if (maybeKeyword) {
            const QString head = line.left(18).toString().toUpper();
            if (startsWithKeyword(head, u"LUT_3D_SIZE")) {
                QStringView last;
                forEachPiece(line, [&](QStringView piece) {
                    last = piece;
                    return true;
                });
                // A malformed size line clears an earlier good one: the last size line decides.
                size = parseInteger(last);
                continue;
            }
            if (startsWithKeyword(head, u"LUT_1D_SIZE"))
                return LUTError::notA3DLUT();
            if (startsWithKeyword(head, u"DOMAIN_") || startsWithKeyword(head, u"TITLE") ||
                startsWithKeyword(head, u"LUT_3D_INPUT_RANGE"))
                continue;
        }

        QStringView pieces[3];
        int count = 0;
        forEachPiece(line, [&](QStringView piece) {
            pieces[count++] = piece;
            return count < 3;
        });
        if (count < 3)
            continue;
        float row[4];
        bool good = true;
        for (int i = 0; i < 3 && good; ++i) {
            const std::optional<float> value = parseFloat(pieces[i], scratch);
            good = value.has_value();
            row[i] = value.value_or(0.0f);
        }
        if (!good)
            continue;
        row[3] = 1.0f;
        table.append(reinterpret_cast<const char *>(row), sizeof row);
        ++rows;
    }

    if (!size)
        return LUTError::invalidFormat(QStringLiteral("No LUT_3D_SIZE found"));
    const int64_t n = *size;
    // A negative size would otherwise reach the row count check as a negative cube.
    if (n < 0)
        return LUTError::invalidFormat(QStringLiteral("LUT_3D_SIZE out of range"));
    if (n > maxDimension)
        return LUTError::invalidFormat(QStringLiteral("LUT_3D_SIZE must be at most %1").arg(maxDimension));
    int64_t expected = 0;
    if (__builtin_mul_overflow(n, n, &expected) || __builtin_mul_overflow(expected, n, &expected))
        return LUTError::invalidFormat(QStringLiteral("LUT_3D_SIZE out of range"));
    if (rows != expected)
        return LUTError::sizeMismatch(expected, rows);

    LUTData lut;
    lut.name = nameWithoutExtension(path);
    lut.cubeData = std::move(table);
    lut.dimension = static_cast<int>(n);
    lut.filePath = QFileInfo(path).absoluteFilePath();
    return lut;
}

QString LUTParseResult::errorDescription() const
{
    if (const LUTError *error = lutError())
        return error->description();
    if (const CubeReadError *error = readError())
        return error->description;
    return {};
}
