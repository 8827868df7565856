/*
 * Checks how the .cube loader turns text into a LUT or an error. CubeFiles writes each text into a
 * fresh temporary directory, and LUTData::parseCube reads it back. The parameterised CubeGrammar
 * suite pairs each text with either the expected dimension or the exact error description. The
 * other tests cover the packed float layout of four floats per entry with alpha 1, the name and
 * path fields, equality, isUsable, and read failures, which are kept apart from format errors. A
 * seeded fuzz loop feeds mutated bytes to parseCubeBytes directly.
 */
#include "model/LUTData.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace lut_data_test
{

namespace
{

// The eight rows of a 2x2x2 identity cube, red fastest.
const char *identity2 = "0 0 0\n1 0 0\n0 1 0\n1 1 0\n"
                        "0 0 1\n1 0 1\n0 1 1\n1 1 1\n";

// Each test gets its own QTemporaryDir, which is removed with the fixture, so cases can reuse one
// file name without seeing each other's files.
class CubeFiles : public ::testing::Test
{
  protected:
    // A failed open is only recorded through EXPECT, so the test goes on, and the later parse then
    // sees an empty or missing file.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The QFile closes when this scope ends, before the caller reads the path, so parseCube
        // sees every byte written here.
        file.write(bytes);
        return path;
    }

    QTemporaryDir dir;
};

// Copies the raw cubeData bytes into floats instead of casting the pointer, so alignment does not
// matter. A 2x2x2 table holds 128 bytes, which gives 32 floats.
std::vector<float> entries(const LUTData &lut)
{
    std::vector<float> values(static_cast<size_t>(lut.cubeData.size()) / sizeof(float));
    std::memcpy(values.data(), lut.cubeData.constData(), static_cast<size_t>(lut.cubeData.size()));
    return values;
}

struct GrammarCase {
    const char *label;
    QByteArray text;
    int dimension;     // expected on success
    const char *error; // expected description on failure, nullptr on success
};

// Combines the file fixture with gtest parameters, so every grammar case can write its own file.
class CubeGrammar : public CubeFiles, public ::testing::WithParamInterface<GrammarCase>
{
};

TEST_P(CubeGrammar, ParsesOrFailsWithItsText)
{
    const GrammarCase &c = GetParam();
    const LUTParseResult result = LUTData::parseCube(write("look.cube", c.text));
    if (c.error) {
        ASSERT_FALSE(result.ok()) << c.label;
        // A non-null lutError marks a format failure; read failures come back through readError
        // instead and are tested separately below.
        ASSERT_NE(result.lutError(), nullptr) << c.label << ": not a format error";
        EXPECT_EQ(result.errorDescription(), QString::fromUtf8(c.error)) << c.label;
    } else {
        ASSERT_TRUE(result.ok()) << c.label << ": " << result.errorDescription().toStdString();
        EXPECT_EQ(result.lut().dimension, c.dimension) << c.label;
        const qsizetype n = c.dimension;
        // Each entry takes 16 bytes, four 4-byte floats. Dimension 2 gives 8 × 16 = 128 bytes, and
        // dimension 0 gives none.
        EXPECT_EQ(result.lut().cubeData.size(), n * n * n * 16) << c.label;
    }
}

// Kept as a QByteArray so the cases can join it with + and take it apart with left and
// lastIndexOf.
const QByteArray id2(identity2);

// Tests are named case0, case1 and so on by index, because gtest parameter names cannot hold the
// spaces in the labels. The cases show that the last size line wins even when it is malformed,
// that negative sizes fail as out of range, and that 257 breaks the 256 cap. A size too large for
// 64 bits reads as no size at all. A data line that does not give three finite floats is skipped
// rather than rejected, and the row count then decides the result.
INSTANTIATE_TEST_SUITE_P(
    Cases, CubeGrammar,
    ::testing::Values(
        GrammarCase{"lower-case size line", "lut_3d_size 2\n" + id2, 2, nullptr},
        GrammarCase{"comments, title, domain and input range skipped",
                    "# made by hand\nTITLE \"look\"\nDOMAIN_MIN 0.1 0.1 0.1\nDOMAIN_MAX 2 2 2\n"
                    "LUT_3D_INPUT_RANGE 0 4\n  \tLUT_3D_SIZE 2\n# between\n" +
                        id2,
                    2, nullptr},
        GrammarCase{"size line may come last", id2 + "LUT_3D_SIZE 2\n", 2, nullptr},
        GrammarCase{"plus sign accepted", "LUT_3D_SIZE +2\n" + id2, 2, nullptr},
        GrammarCase{"CR LF line ends", "LUT_3D_SIZE 2\r\n" + QByteArray(identity2).replace("\n", "\r\n"), 2,
                    nullptr},
        GrammarCase{"Unicode separators and spaces",
                    "LUT_3D_SIZE\xC2\xA0"
                    "2\xE2\x80\xA8" +
                        QByteArray(identity2).replace(" ", "\xE2\x80\x83"),
                    2, nullptr},
        GrammarCase{"size 0 without data", "LUT_3D_SIZE 0\n", 0, nullptr},
        GrammarCase{"size 1 kept", "LUT_3D_SIZE 1\n0.5 0.5 0.5\n", 1, nullptr},
        GrammarCase{"malformed last size line clears a good one",
                    "LUT_3D_SIZE 33\nLUT_3D_SIZE thirty\n" + id2, 0,
                    "Invalid .cube file: No LUT_3D_SIZE found"},
        GrammarCase{"size is the last piece of the line", "LUT_3D_SIZE 2 x\n" + id2, 0,
                    "Invalid .cube file: No LUT_3D_SIZE found"},
        GrammarCase{"fractional size clears", "LUT_3D_SIZE 4.0\n" + id2, 0,
                    "Invalid .cube file: No LUT_3D_SIZE found"},
        GrammarCase{"no size at all", id2, 0, "Invalid .cube file: No LUT_3D_SIZE found"},
        GrammarCase{"empty file", "", 0, "Invalid .cube file: No LUT_3D_SIZE found"},
        GrammarCase{"1D LUT after a complete 3D table", "LUT_3D_SIZE 2\n" + id2 + "LUT_1D_SIZE 2\n", 0,
                    "Only 3D LUTs (.cube files with LUT_3D_SIZE) are supported."},
        GrammarCase{"1D LUT keyword in any case", "lut_1d_size 1024\n", 0,
                    "Only 3D LUTs (.cube files with LUT_3D_SIZE) are supported."},
        GrammarCase{"a word in a data line skips it",
                    "LUT_3D_SIZE 2\n" + id2.left(id2.lastIndexOf("1 1 1")) + "1 one 1\n", 0,
                    "Expected 8 LUT entries, got 7."},
        GrammarCase{"two numbers skip a line", "LUT_3D_SIZE 2\n" + id2 + "0.5 0.5\n", 2, nullptr},
        GrammarCase{"too many rows", "LUT_3D_SIZE 2\n" + id2 + "0 0 0\n", 0,
                    "Expected 8 LUT entries, got 9."},
        GrammarCase{"negative size", "LUT_3D_SIZE -2\n", 0, "Invalid .cube file: LUT_3D_SIZE out of range"},
        GrammarCase{"negative size with as many rows as its cube", "LUT_3D_SIZE -1\n0 0 0\n", 0,
                    "Invalid .cube file: LUT_3D_SIZE out of range"},
        GrammarCase{"comma decimals are no numbers", "LUT_3D_SIZE 1\n0,5 0 0\n", 0,
                    "Expected 1 LUT entries, got 0."},
        GrammarCase{"infinite and NaN values skip the line", "LUT_3D_SIZE 1\ninf 0 0\n0 nan 0\n0 0 1e39\n", 0,
                    "Expected 1 LUT entries, got 0."},
        GrammarCase{"size above the cap", "LUT_3D_SIZE 257\n", 0,
                    "Invalid .cube file: LUT_3D_SIZE must be at most 256"},
        GrammarCase{"size whose cube overflows", "LUT_3D_SIZE -3000000\n", 0,
                    "Invalid .cube file: LUT_3D_SIZE out of range"},
        GrammarCase{"size beyond 64 bits", "LUT_3D_SIZE 99999999999999999999\n", 0,
                    "Invalid .cube file: No LUT_3D_SIZE found"}),
    [](const ::testing::TestParamInfo<GrammarCase> &info) { return "case" + std::to_string(info.index); });

// The DOMAIN lines do not rescale values, and the hex float 0x1p-1 reads as 0.5. A fourth number,
// trailing words or a # note after three numbers are ignored. Alpha is always stored as 1.
TEST_F(CubeFiles, ValuesAreStoredAsWrittenWithAlphaOne)
{
    const QByteArray text = "DOMAIN_MIN -1 -1 -1\nDOMAIN_MAX 4 4 4\nLUT_3D_SIZE 2\n"
                            "-0.25 1.5 0x1p-1\n"
                            "1 0 0 0.7 trailing words\n"
                            "0 1 0 # a note\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";
    const LUTParseResult result = LUTData::parseCube(write("graded.cube", text));
    ASSERT_TRUE(result.ok()) << result.errorDescription().toStdString();
    const std::vector<float> v = entries(result.lut());
    // 8 entries × 4 floats = 32.
    ASSERT_EQ(v.size(), 32u);
    // The first three entries, four floats each, make twelve values, and each fourth one is the
    // added alpha.
    EXPECT_EQ((std::vector<float>(v.begin(), v.begin() + 12)),
              (std::vector<float>{-0.25f, 1.5f, 0.5f, 1.0f, 1, 0, 0, 1.0f, 0, 1, 0, 1.0f}));
    // The alpha of the last entry, the table's final float.
    EXPECT_EQ(v[31], 1.0f);
}

// Only the final ".cube" is cut off: "Warm Sunset.v2.cube" becomes "Warm Sunset.v2".
TEST_F(CubeFiles, NameDropsTheExtensionAndKeepsSpaces)
{
    const QString path = write("Warm Sunset.v2.cube", "LUT_3D_SIZE 2\n" + id2);
    const LUTParseResult result = LUTData::parseCube(path);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.lut().name, "Warm Sunset.v2");
    EXPECT_EQ(result.lut().filePath, path);
}

// a.cube and b.cube have the same text, so their inequality shows that the name or the path takes
// part in ==. Changing a single data byte also breaks equality.
TEST_F(CubeFiles, EqualityComparesEveryField)
{
    const QString a = write("a.cube", "LUT_3D_SIZE 2\n" + id2);
    const QString b = write("b.cube", "LUT_3D_SIZE 2\n" + id2);
    const LUTData first = LUTData::parseCube(a).lut();
    EXPECT_EQ(first, LUTData::parseCube(a).lut());
    EXPECT_NE(first, LUTData::parseCube(b).lut());
    LUTData changed = first;
    changed.cubeData[0] = 1;
    EXPECT_NE(first, changed);
}

// A table is usable only with at least two entries per axis and data that fills the whole cube.
// Here size 1, size 0, a default LUTData and a cut table all fail.
TEST_F(CubeFiles, OnlyTablesOfTwoOrMoreEntriesPerAxisAreUsable)
{
    EXPECT_TRUE(LUTData::parseCube(write("two.cube", "LUT_3D_SIZE 2\n" + id2)).lut().isUsable());
    EXPECT_FALSE(LUTData::parseCube(write("one.cube", "LUT_3D_SIZE 1\n1 1 1\n")).lut().isUsable());
    EXPECT_FALSE(LUTData::parseCube(write("zero.cube", "LUT_3D_SIZE 0\n")).lut().isUsable());
    LUTData truncated = LUTData::parseCube(write("cut.cube", "LUT_3D_SIZE 2\n" + id2)).lut();
    // Chopping 16 bytes drops one entry, leaving 112 of the 128 bytes a size-2 table needs.
    truncated.cubeData.chop(16);
    EXPECT_FALSE(truncated.isUsable());
    EXPECT_FALSE(LUTData().isUsable());
}

// A read failure must leave lutError null, set readError and put a system message in the
// description, so callers can tell it apart from a bad file.
TEST_F(CubeFiles, FilesThatCannotBeReadAsTextPassTheReadErrorThrough)
{
    struct ReadCase {
        const char *label;
        QString path;
        const char *fragment;
    };
    // The lone 0xE9 byte before the quote is not valid UTF-8, so the text decode fails before any
    // parsing.
    const QString bad = write("latin1.cube", "TITLE \"caf\xE9\"\nLUT_3D_SIZE 2\n" + id2);
    const QString fifo = dir.filePath("pipe.cube");
    // A FIFO and a directory both exist as paths but cannot be read as regular files, and both
    // give the same "couldn’t be opened" text.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString huge = write("huge.cube", "LUT_3D_SIZE 2\n");
    ASSERT_TRUE(QFile::resize(huge, LUTData::maxFileBytes + 1)); // sparse: costs no disk
    // The fragments use the typographic apostrophe U+2019, so a plain ASCII quote would not match.
    const std::vector<ReadCase> cases = {
        {"not UTF-8", bad, "using text encoding Unicode (UTF-8)"},
        {"missing", dir.filePath("none.cube"), "because there is no such file"},
        {"directory", dir.path(), "couldn\u2019t be opened."},
        {"FIFO", fifo, "couldn\u2019t be opened."},
        {"over the size cap", huge, "because it is too large"},
    };
    for (const ReadCase &c : cases) {
        const LUTParseResult result = LUTData::parseCube(c.path);
        ASSERT_FALSE(result.ok()) << c.label;
        EXPECT_EQ(result.lutError(), nullptr) << c.label;
        ASSERT_NE(result.readError(), nullptr) << c.label;
        EXPECT_TRUE(result.errorDescription().contains(QString::fromUtf8(c.fragment)))
            << c.label << ": " << result.errorDescription().toStdString();
    }
}

// A fixed seed makes the 3000 mutated inputs the same on every run, so any failure can be
// reproduced from the printed bytes.
TEST(CubeBytes, MutatedInputNeverBreaksTheRecordInvariant)
{
    // Deterministic mutations of a valid file: flipped, dropped and inserted bytes, including
    // line breaks, signs and invalid UTF-8. Any result is fine as long as a LUT that comes back
    // holds exactly dimension^3 entries.
    const QByteArray base = "TITLE \"t\"\nLUT_3D_SIZE 2\n" + id2;
    // Keyword letters, signs, line breaks, multi-byte separators and 0xFF make the mutations hit
    // the grammar's edge cases. The sizeof minus 1 leaves out the closing NUL.
    const char alphabet[] = "0123456789.+-eE# \t\r\nLUT_3DSIZE\xC2\xA0\xE2\x80\xA8\xFF";
    uint32_t seed = 12345;
    // A linear congruential step whose uint32 arithmetic wraps modulo 2^32.
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes = base;
        const int edits = 1 + static_cast<int>(next() % 6);
        // The emptiness check guards the modulo below against a zero size once removals have eaten
        // the whole text.
        for (int e = 0; e < edits && !bytes.isEmpty(); ++e) {
            const qsizetype at = static_cast<qsizetype>(next() % static_cast<uint32_t>(bytes.size()));
            const char c = alphabet[next() % (sizeof alphabet - 1)];
            switch (next() % 3) {
            case 0:
                bytes[at] = c;
                break;
            case 1:
                bytes.remove(at, 1);
                break;
            default:
                bytes.insert(at, c);
                break;
            }
        }
        // Parses the bytes directly; the path is given only for the LUT's name and path fields.
        const LUTParseResult result = LUTData::parseCubeBytes(bytes, "/tmp/fuzz.cube");
        if (result.ok()) {
            const qsizetype n = result.lut().dimension;
            ASSERT_GE(n, 0);
            ASSERT_EQ(result.lut().cubeData.size(), n * n * n * 16) << bytes.toStdString();
        } else {
            ASSERT_FALSE(result.errorDescription().isEmpty());
        }
    }
}

// These texts are the ones the grammar cases compare against. 35937 is 33 cubed, the entry count
// of a size-33 table.
TEST(LUTError, DescriptionsAreTheFixedTexts)
{
    EXPECT_EQ(LUTError::sizeMismatch(35937, 35936).description(), "Expected 35937 LUT entries, got 35936.");
    EXPECT_EQ(LUTError::invalidFormat("No LUT_3D_SIZE found").description(),
              "Invalid .cube file: No LUT_3D_SIZE found");
    EXPECT_EQ(LUTError::notA3DLUT().description(),
              "Only 3D LUTs (.cube files with LUT_3D_SIZE) are supported.");
}

} // namespace

} // namespace lut_data_test
