/*
 * Loads the Inter and JetBrains Mono font files once into Qt's application font database and
 * records which family names drawings should use, falling back to the desktop's general or fixed
 * font when no file loads. All state lives in one function-local FontState. Every public accessor
 * locks stateMutex and then calls ensureLoaded(), so whichever call comes first does the loading
 * and later ones only read. font() and setSize() turn drawing units into a QFont whose em is that
 * many device pixels.
 */
#include "platform/drawing/Fonts.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QMutex>
#include <QPaintDevice>
#include <QStringList>

#include <algorithm>

namespace
{

// The two FromFile flags keep whether each family came from a file, because the family names are
// overwritten by the desktop fallback when none did.
struct FontState {
    bool loaded = false;
    QString systemFamily;
    QString monoFamily;
    bool systemFromFile = false;
    bool monoFromFile = false;
    // Read only by the first ensureLoaded(); replacing the list after that changes nothing that is
    // already loaded.
    QStringList directories = {QStringLiteral("/usr/share/fonts/opentype/inter"),
                               QStringLiteral("/usr/share/fonts/truetype/inter"),
                               QStringLiteral("/usr/share/fonts/truetype/jetbrains-mono"),
                               QStringLiteral("/usr/share/fonts/opentype/jetbrains-mono")};
};

// Guards every field of the state; held only while loading or copying names out.
QMutex stateMutex;
FontState &state()
{
    // Constructed on first use; every read and write of it happens with stateMutex held.
    static FontState s;
    return s;
}

// Loads every file of `stems` found in the directories; returns the family of the first loaded.
QString loadFiles(const QStringList &directories, const QStringList &stems)
{
    // Stays empty unless some file is added and reports a family, which is what tells
    // ensureLoaded() to fall back.
    QString family;
    for (const QString &stem : stems) {
        for (const QString &dir : directories) {
            // Each stem is tried in every directory with both extensions, and every file found is
            // added, so all the weights are registered and not just the first.
            for (const char *ext : {".otf", ".ttf"}) {
                const QString path = QDir(dir).filePath(stem + QLatin1String(ext));
                if (!QFileInfo::exists(path))
                    continue;
                const int id = QFontDatabase::addApplicationFont(path);
                // The name comes from the first file that loads. If Inter-Regular is missing but
                // Inter-Medium exists, the family name is taken from the Medium file.
                if (id >= 0 && family.isEmpty()) {
                    const QStringList families = QFontDatabase::applicationFontFamilies(id);
                    if (!families.isEmpty())
                        family = families.first();
                }
            }
        }
    }
    return family;
}

void ensureLoaded()
{
    FontState &s = state();
    if (s.loaded)
        return;
    // Set before loading, so a run that finds no files falls back once and never searches again.
    s.loaded = true;
    // Every weight the drawings ask for, so none is synthesised from another.
    s.systemFamily =
        loadFiles(s.directories, {"Inter-Regular", "Inter-Medium", "Inter-SemiBold", "Inter-Bold",
                                  "Inter-ExtraBold", "Inter-Black", "Inter-Light"});
    s.monoFamily = loadFiles(s.directories, {"JetBrainsMono-Regular", "JetBrainsMono-Medium",
                                             "JetBrainsMono-SemiBold", "JetBrainsMono-Bold"});
    // Recorded before the fallback below replaces the empty names.
    s.systemFromFile = !s.systemFamily.isEmpty();
    s.monoFromFile = !s.monoFamily.isEmpty();
    if (!s.systemFromFile)
        s.systemFamily = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    if (!s.monoFromFile)
        s.monoFamily = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

} // namespace

bool Fonts::load()
{
    QMutexLocker lock(&stateMutex);
    ensureLoaded();
    // True only when both families came from files; one fallback is enough to make it false.
    return state().systemFromFile && state().monoFromFile;
}

bool Fonts::isLoaded(Family family)
{
    QMutexLocker lock(&stateMutex);
    ensureLoaded();
    // Anything other than monospaced, avenirNextBold included, reports the system family's flag.
    return family == Family::monospaced ? state().monoFromFile : state().systemFromFile;
}

QString Fonts::systemFamily()
{
    QMutexLocker lock(&stateMutex);
    ensureLoaded();
    return state().systemFamily;
}

QString Fonts::monospacedFamily()
{
    QMutexLocker lock(&stateMutex);
    ensureLoaded();
    return state().monoFamily;
}

Fonts::Family Fonts::familyForName(const QString &name)
{
    // Only the whole name matches, in any case; otherwise any name containing "mono", such as
    // "monospaced", is monospaced.
    if (name.compare(QLatin1String("AvenirNext-Bold"), Qt::CaseInsensitive) == 0)
        return Family::avenirNextBold;
    if (name.contains(QLatin1String("mono"), Qt::CaseInsensitive))
        return Family::monospaced;
    return Family::system;
}

void Fonts::setSize(QFont &font, qreal size, const QPaintDevice *device)
{
    // QFont takes fractional sizes only in points; convert so the em is `size` device pixels.
    const int dpi = device ? device->logicalDpiY() : 72;
    // Points are 1/72 inch, so pixels × 72 / dpi gives points. Example: 24 units at 96 dpi is 24 ×
    // 72 / 96 = 18 pt, which is 24 pixels there. A size below 0.01 is raised to 0.01, and a dpi of
    // zero or less is treated as 72.
    font.setPointSizeF(std::max<qreal>(size, 0.01) * 72.0 / (dpi > 0 ? dpi : 72));
}

QFont Fonts::font(Family family, qreal size, QFont::Weight weight, const QPaintDevice *device)
{
    // The name accessors lock and load, so a program that skipped load() loads here.
    QFont f(family == Family::monospaced ? monospacedFamily() : systemFamily());
    f.setStyleHint(family == Family::monospaced ? QFont::Monospace : QFont::SansSerif);
    // avenirNextBold ignores the weight it is given.
    f.setWeight(family == Family::avenirNextBold ? QFont::Bold : weight);
    // Hinting moves glyphs by whole pixels and would make measurements depend on the size class.
    f.setHintingPreference(QFont::PreferNoHinting);
    setSize(f, size, device);
    return f;
}

void Fonts::setSearchDirectories(const QStringList &directories)
{
    QMutexLocker lock(&stateMutex);
    // Only replaces the list. Once a load has run, the new directories are never searched.
    state().directories = directories;
}
