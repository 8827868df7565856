/*
 * Checks the camera table against a fixed list of six cameras: each row's camera, stored label,
 * file name, initials, short label and colour, and the lookups that lead from a label or a file
 * name back to a camera. It also checks that each layout's place field puts the rows in a set
 * order and that places out of range find no camera. Label and file-name lookups must match the
 * text exactly. Unknown text gets a grey that a caller's own colour cannot change.
 */
#include "model/CameraTable.h"

#include <gtest/gtest.h>

namespace camera_table_test
{

// What every screen showed of each camera before the table gathered it: the labels stored in
// sidecars and settings, the names in the car's files, the texts of the timeline and the angle
// picker, and the colours (sRGB).
TEST(CameraTable, RowsHoldTheCamerasAsTheScreensShowThem)
{
    // One row of the reference list; its place in the array must match its index in
    // CameraTable::rows(), because the loop pairs them by index.
    struct Expected {
        Camera camera;
        const char *label, *fileName, *initials, *shortLabel;
        QRgb colour;
    };
    const Expected expected[] = {
        {Camera::front, "Front", "front", "F", "Front", 0xFF0A84FF},
        {Camera::rear, "Rear", "back", "R", "Rear", 0xFFBF5AF2},
        {Camera::leftRepeater, "Left Repeater", "left_repeater", "LR", "L. Rep.", 0xFF30D158},
        {Camera::rightRepeater, "Right Repeater", "right_repeater", "RR", "R. Rep.", 0xFFFF9F0A},
        {Camera::leftPillar, "Left Pillar", "left_pillar", "LP", "L. Pillar", 0xFFFFD60A},
        {Camera::rightPillar, "Right Pillar", "right_pillar", "RP", "R. Pillar", 0xFFFF375F},
    };
    // An ASSERT rather than an EXPECT, so a short table stops the test before the loop indexes
    // past the end of rows().
    ASSERT_EQ(CameraTable::rows().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const Expected &e = expected[i];
        SCOPED_TRACE(e.label);
        const CameraRow &row = CameraTable::rows()[i];
        EXPECT_EQ(row.camera, e.camera);
        // Compares addresses, so row() must return a reference into the same storage that rows()
        // exposes, not a row built anew.
        EXPECT_EQ(&CameraTable::row(e.camera), &row);
        EXPECT_EQ(CameraTable::label(e.camera), QString::fromLatin1(e.label));
        EXPECT_STREQ(row.fileName, e.fileName);
        EXPECT_STREQ(row.initials, e.initials);
        EXPECT_STREQ(row.shortLabel, e.shortLabel);
        // colour() is looked up by the label text, not by the enum, so this also checks that each
        // label reaches its own colour.
        EXPECT_EQ(CameraTable::colour(QString::fromLatin1(e.label)).rgba(), e.colour);
        EXPECT_EQ(CameraTable::fromLabel(QString::fromLatin1(e.label)), e.camera);
        EXPECT_EQ(CameraTable::fromFileName(QString::fromLatin1(e.fileName)), e.camera);
    }
}

// The orders of the strip (and of the number keys), the mosaics' grids and Front Focus's row.
TEST(CameraTable, PlacesGiveEachLayoutItsOrder)
{
    // place points to an int member of CameraRow, so one list of cases can test each layout's
    // ordering field in turn.
    struct Case {
        const char *name;
        int CameraRow::*place;
        QStringList labels;
    };
    const Case cases[] = {
        {"strip and keys 1-6",
         &CameraRow::stripPlace,
         {"Left Repeater", "Left Pillar", "Front", "Rear", "Right Pillar", "Right Repeater"}},
        {"3 x 2 mosaic",
         &CameraRow::gridPlace,
         {"Left Pillar", "Front", "Right Pillar", "Left Repeater", "Rear", "Right Repeater"}},
        {"2 x 2 mosaic", &CameraRow::fourGridPlace, {"Front", "Rear", "Left Repeater", "Right Repeater"}},
        {"front focus row",
         &CameraRow::focusRowPlace,
         {"Left Pillar", "Left Repeater", "Rear", "Right Repeater", "Right Pillar"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // labelsBy lists labels sorted by the chosen field; the 2 x 2 and focus-row cases list
        // fewer than six cameras, so a camera can have no place in a layout.
        EXPECT_EQ(CameraTable::labelsBy(c.place), c.labels);
        for (int i = 0; i < int(c.labels.size()); ++i)
            EXPECT_EQ(CameraTable::atPlace(c.place, i), CameraTable::fromLabel(c.labels[i]));
        // One past the last place and -1 both find no camera, so a caller can step to a neighbour
        // without checking bounds first.
        EXPECT_EQ(CameraTable::atPlace(c.place, int(c.labels.size())), std::nullopt);
        EXPECT_EQ(CameraTable::atPlace(c.place, -1), std::nullopt);
    }
}

// 'front' and 'back' are file names, not labels; 'Front ' carries a trailing blank; none of them
// may match a label.
TEST(CameraTable, LookupsAreExactAndUnknownCamerasAreGrey)
{
    const QRgb grey = 0xFF8E8E93;
    for (const char *text : {"front", "Front ", "", "Cabin", "back"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(CameraTable::fromLabel(QString::fromLatin1(text)), std::nullopt);
        EXPECT_EQ(CameraTable::colour(QString::fromLatin1(text)).rgba(), grey);
        // A caller's colour passed with unknown text is ignored; the grey still wins.
        EXPECT_EQ(CameraTable::colour(QString::fromLatin1(text), QColor(Qt::cyan)).rgba(), grey);
    }
    // The reverse also holds: labels are refused where file names are expected.
    EXPECT_EQ(CameraTable::fromFileName(u"Front"), std::nullopt);
    EXPECT_EQ(CameraTable::fromFileName(u"Rear"), std::nullopt);
    // A screen's own left pillar colour replaces that camera's and no other.
    EXPECT_EQ(CameraTable::colour(u"Left Pillar", QColor(Qt::cyan)), QColor(Qt::cyan));
    EXPECT_EQ(CameraTable::colour(u"Right Pillar", QColor(Qt::cyan)).rgba(), 0xFFFF375F);
}

} // namespace camera_table_test
