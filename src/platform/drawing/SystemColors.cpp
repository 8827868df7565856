/*
 * Resolves each named system colour from one constant table of 0xAARRGGBB values: every accessor
 * below reads a fixed index into it, and named() finds a row by comparing names.
 */
#include "platform/drawing/SystemColors.h"

#include <array>
#include <utility>

namespace systemcolors
{

namespace
{
struct Row {
    const char16_t *name;
    QRgb rgba; // 0xAARRGGBB
};
// The accessors depend on this row order, since each reads a fixed index, so inserting or
// reordering rows changes the colours they return.
constexpr std::array<Row, 13> kTable = {{
    {u"systemRed", 0xFFFF453A},
    {u"systemOrange", 0xFFFF9F0A},
    {u"systemYellow", 0xFFFFD60A},
    {u"systemGreen", 0xFF30D158},
    {u"systemTeal", 0xFF40C8E0},
    {u"systemBlue", 0xFF0A84FF},
    {u"systemPurple", 0xFFBF5AF2},
    {u"systemPink", 0xFFFF375F},
    {u"systemGray", 0xFF8E8E93},
    {u"secondaryLabel", 0x99EBEBF5},
    {u"tertiaryLabel", 0x4DEBEBF5},
    {u"systemCyan", 0xFF64D2FF},
    {u"systemMint", 0xFF63E6E2},
}};

QColor at(size_t index)
{
    return QColor::fromRgba(kTable[index].rgba);
}
} // namespace

QColor red()
{
    return at(0);
}
QColor orange()
{
    return at(1);
}
QColor yellow()
{
    return at(2);
}
QColor green()
{
    return at(3);
}
QColor teal()
{
    return at(4);
}
QColor blue()
{
    return at(5);
}
QColor purple()
{
    return at(6);
}
QColor pink()
{
    return at(7);
}
QColor gray()
{
    return at(8);
}
QColor secondary()
{
    return at(9);
}
QColor tertiary()
{
    return at(10);
}

QColor cyan()
{
    return at(11);
}
QColor mint()
{
    return at(12);
}

// A linear, case-sensitive scan over all thirteen names; names are distinct, so at most one row
// matches, and anything else yields nullopt.
std::optional<QColor> named(QStringView name)
{
    for (size_t i = 0; i < kTable.size(); ++i)
        if (name == QStringView(kTable[i].name))
            return at(i);
    return std::nullopt;
}

} // namespace systemcolors
