/*
 * Shows a centred warning for an event path that is not in the library: an icon, a bold title and
 * the path in smaller, dimmed text. Also holds eventForReelClip, which looks up the event among
 * the library's clips whose id matches a folder path.
 */
#include "ui/library/EventNotInLibraryView.h"

#include "model/PlainStringOrder.h"
#include "ui/common/TintedIcons.h"

#include <QLabel>
#include <QVBoxLayout>

EventNotInLibraryView::EventNotInLibraryView(const QString &path, QWidget *parent)
    : QWidget(parent), m_path(path)
{
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(16);
    layout->addStretch();
    QColor secondary = palette().color(QPalette::WindowText);
    // The window text colour at 60% opacity is shared by the icon and the path.
    secondary.setAlphaF(0.6);
    auto *icon = new QLabel(this);
    icon->setPixmap(
        tintedicons::icon(QStringLiteral("exclamationmark.triangle"), secondary, 40).pixmap(48, 40));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    auto *title = new QLabel(QStringLiteral("Event not in library"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto *caption = new QLabel(path, this);
    caption->setObjectName(QStringLiteral("missingEventPath"));
    // Plain text, so a path containing markup characters is shown exactly as it is.
    caption->setTextFormat(Qt::PlainText);
    caption->setAlignment(Qt::AlignCenter);
    caption->setWordWrap(true);
    QFont small = caption->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    caption->setFont(small);
    QPalette p = caption->palette();
    p.setColor(QPalette::WindowText, secondary);
    caption->setPalette(p);
    layout->addWidget(caption);
    layout->addStretch();
}

namespace librarynavigation
{
// Returns the first match in list order; returns nullopt for an empty list or when no id matches.
std::optional<ClipModel> eventForReelClip(const QList<ClipModel> &clips, const QString &eventFolderPath)
{
    // Canonically equivalent spellings of a path are the same event.
    for (const ClipModel &clip : clips)
        if (plainStringCompare(clip.id, eventFolderPath) == 0)
            return clip;
    return std::nullopt;
}
} // namespace librarynavigation
