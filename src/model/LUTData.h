#pragma once

#include "model/LUTError.h"

#include <QByteArray>
#include <QString>

#include <variant>

class LUTParseResult;

// A 3D look-up table read from a .cube file. Plain value type; safe to copy between threads.
//
// cubeData holds dimension^3 entries of four native-endian 32-bit floats (red, green, blue,
// alpha = 1.0), red index varying fastest, then green, then blue: the order the file lists
// them. Values are kept exactly as written (no clamping, no domain scaling).
struct LUTData {
    QString name;        // file name without its extension
    QByteArray cubeData; // dimension^3 * 16 bytes
    int dimension = 0;   // LUT_3D_SIZE
    QString filePath;    // the file that was read

    // Largest LUT_3D_SIZE accepted; bigger tables are refused before any table is built.
    static constexpr int maxDimension = 256;
    // Largest .cube file read; anything bigger is refused unread.
    static constexpr qint64 maxFileBytes = 64 * 1024 * 1024;

    // A table that can actually grade a picture: at least 2 entries per axis and a buffer of
    // the right length. A file with LUT_3D_SIZE 0 or 1 parses, but every consumer must treat
    // such a LUT as no LUT at all (a cube of one entry cannot be interpolated).
    bool isUsable() const;

    // Reads a .cube file (regular files only, at most maxFileBytes). Never throws; the result
    // carries the LUT, a LUTError, or the read error's description. Any thread.
    static LUTParseResult parseCube(const QString &path);
    // The grammar applied to bytes already read; path gives the name and filePath.
    static LUTParseResult parseCubeBytes(const QByteArray &bytes, const QString &path);

    friend bool operator==(const LUTData &, const LUTData &) = default;
};

// The file could not be read as UTF-8 text (missing, unreadable, not a regular file, too large,
// or not UTF-8). Carries the text the user is shown.
struct CubeReadError {
    QString description;
    friend bool operator==(const CubeReadError &, const CubeReadError &) = default;
};

// Outcome of LUTData::parseCube: exactly one of a LUT, a LUTError or a CubeReadError.
class LUTParseResult
{
  public:
    LUTParseResult(LUTData lut) : m_value(std::move(lut)) {}
    LUTParseResult(LUTError error) : m_value(std::move(error)) {}
    LUTParseResult(CubeReadError error) : m_value(std::move(error)) {}

    bool ok() const { return std::holds_alternative<LUTData>(m_value); }
    explicit operator bool() const { return ok(); }

    // Only valid when ok().
    const LUTData &lut() const { return std::get<LUTData>(m_value); }
    LUTData &&takeLut() { return std::get<LUTData>(std::move(m_value)); }

    const LUTError *lutError() const { return std::get_if<LUTError>(&m_value); }
    const CubeReadError *readError() const { return std::get_if<CubeReadError>(&m_value); }

    // The user-facing text of the failure; empty on success.
    QString errorDescription() const;

  private:
    std::variant<LUTData, LUTError, CubeReadError> m_value;
};
