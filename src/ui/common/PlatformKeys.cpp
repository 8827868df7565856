/*
 * Rewrites key combinations spelled with modifier glyphs into this platform's named modifiers, one
 * character at a time. modifierOf maps each glyph to a bit, and fromMacGlyphs gathers every run of
 * glyphs into one bit set before writing the names in a fixed order.
 */
#include "ui/common/PlatformKeys.h"

namespace
{
enum Modifier : unsigned { ctrl = 1, alt = 2, shift = 4, meta = 8 };

unsigned modifierOf(QChar c)
{
    switch (c.unicode()) {
    case 0x2318: // ⌘
        return ctrl;
    case 0x2325: // ⌥
        return alt;
    case 0x21E7: // ⇧
        return shift;
    case 0x2303: // ⌃
        return meta;
    default:
        return 0;
    }
}
} // namespace

QString platformkeys::fromMacGlyphs(const QString &text)
{
    QString out;
    out.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size();) {
        unsigned held = 0;
        qsizetype j = i;
        // A run of adjacent glyphs folds into one set, so repeats write one name and the glyphs'
        // own order is dropped: "⇧⌘Z" gives held = 5 and reads "Ctrl+Shift+Z".
        while (j < text.size() && modifierOf(text[j]))
            held |= modifierOf(text[j++]);
        if (!held) {
            out += text[i++];
            continue;
        }
        // This platform's order: Ctrl, Alt, Shift, Meta, then the key.
        if (held & ctrl)
            out += QStringLiteral("Ctrl+");
        if (held & alt)
            out += QStringLiteral("Alt+");
        if (held & shift)
            out += QStringLiteral("Shift+");
        if (held & meta)
            out += QStringLiteral("Meta+");
        // Skips past the run only; the key after it is copied as a plain character by the next
        // pass.
        i = j;
    }
    return out;
}
