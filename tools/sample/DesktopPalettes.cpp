/*
 * Builds the two fixed palettes the header declares and maps their names to the enum.
 * desktopPalette fills a Roles record with one scheme's colours and hands it to paletteOf, which
 * writes every role into all colour groups and then overrides the Disabled text roles.
 * desktopPaletteNamed lets callers pick a scheme from a string.
 */
#include "sample/DesktopPalettes.h"

#include <utility>

namespace sample
{
namespace
{
// One colour per palette role this file sets, plus the dimmed colour for disabled text; the
// designated initializers in desktopPalette must name the fields in this declaration order.
struct Roles {
    QColor window, windowText, base, alternateBase, text, placeholder, button, buttonText, light, midlight,
        mid, dark, shadow, highlight, highlightedText, link, linkVisited, toolTipBase, toolTipText,
        disabledText;
};

QPalette paletteOf(const Roles &r)
{
    // Starts from a default-constructed palette, so any role not in the table below keeps whatever
    // that default holds.
    QPalette p;
    // BrightText is fixed white in both schemes rather than taken from Roles.
    const std::pair<QPalette::ColorRole, QColor> roles[] = {
        {QPalette::Window, r.window},
        {QPalette::WindowText, r.windowText},
        {QPalette::Base, r.base},
        {QPalette::AlternateBase, r.alternateBase},
        {QPalette::Text, r.text},
        {QPalette::PlaceholderText, r.placeholder},
        {QPalette::Button, r.button},
        {QPalette::ButtonText, r.buttonText},
        {QPalette::BrightText, QColor(Qt::white)},
        {QPalette::Light, r.light},
        {QPalette::Midlight, r.midlight},
        {QPalette::Mid, r.mid},
        {QPalette::Dark, r.dark},
        {QPalette::Shadow, r.shadow},
        {QPalette::Highlight, r.highlight},
        {QPalette::HighlightedText, r.highlightedText},
        {QPalette::Link, r.link},
        {QPalette::LinkVisited, r.linkVisited},
        {QPalette::ToolTipBase, r.toolTipBase},
        {QPalette::ToolTipText, r.toolTipText},
    };
    // Setting QPalette::All gives Active, Inactive and Disabled the same colours; the Disabled
    // overrides must come after this loop, or it would undo them.
    for (const auto &[role, colour] : roles)
        p.setColor(QPalette::All, role, colour);
    // Only these three text roles are dimmed; PlaceholderText, HighlightedText and every other
    // role keep their shared colour when disabled.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, r.disabledText);
    return p;
}
} // namespace

// Each call builds a fresh palette value; nothing is cached between calls.
QPalette desktopPalette(DesktopPalette which)
{
    // Only light is tested for; any other value gets the dark scheme.
    if (which == DesktopPalette::light)
        return paletteOf({.window = QColor(239, 239, 239),
                          .windowText = QColor(0, 0, 0),
                          .base = QColor(255, 255, 255),
                          .alternateBase = QColor(247, 247, 247),
                          .text = QColor(0, 0, 0),
                          .placeholder = QColor(0, 0, 0, 128),
                          .button = QColor(239, 239, 239),
                          .buttonText = QColor(0, 0, 0),
                          .light = QColor(255, 255, 255),
                          .midlight = QColor(202, 202, 202),
                          .mid = QColor(184, 184, 184),
                          .dark = QColor(159, 159, 159),
                          .shadow = QColor(118, 118, 118),
                          .highlight = QColor(48, 140, 198),
                          .highlightedText = QColor(255, 255, 255),
                          .link = QColor(0, 0, 255),
                          .linkVisited = QColor(255, 0, 255),
                          .toolTipBase = QColor(255, 255, 220),
                          .toolTipText = QColor(0, 0, 0),
                          .disabledText = QColor(190, 190, 190)});
    return paletteOf({.window = QColor(42, 46, 50),
                      .windowText = QColor(252, 252, 252),
                      .base = QColor(27, 30, 32),
                      .alternateBase = QColor(35, 38, 41),
                      .text = QColor(252, 252, 252),
                      .placeholder = QColor(161, 169, 177),
                      .button = QColor(49, 54, 59),
                      .buttonText = QColor(252, 252, 252),
                      .light = QColor(64, 70, 76),
                      .midlight = QColor(56, 62, 67),
                      .mid = QColor(36, 40, 43),
                      .dark = QColor(21, 23, 25),
                      .shadow = QColor(0, 0, 0),
                      .highlight = QColor(61, 174, 233),
                      .highlightedText = QColor(252, 252, 252),
                      .link = QColor(29, 153, 243),
                      .linkVisited = QColor(155, 89, 182),
                      .toolTipBase = QColor(49, 54, 59),
                      .toolTipText = QColor(252, 252, 252),
                      .disabledText = QColor(110, 113, 116)});
}

// Exact, case-sensitive comparison: "Light" or " dark" give nullopt.
std::optional<DesktopPalette> desktopPaletteNamed(const QString &name)
{
    if (name == u"light")
        return DesktopPalette::light;
    if (name == u"dark")
        return DesktopPalette::dark;
    return std::nullopt;
}
} // namespace sample
