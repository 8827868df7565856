/*
 * Installs itself as an event filter on the whole application, then reruns apply at construction
 * and on each application palette change. apply sets the palette only when
 * contrast::withReadableSelection changes some group's HighlightedText.
 */
#include "ui/common/SelectionInk.h"

#include "ui/common/Contrast.h"

#include <QApplication>
#include <QEvent>

SelectionInk::SelectionInk(QObject *parent) : QObject(parent)
{
    qApp->installEventFilter(this);
    apply();
}

bool SelectionInk::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
        apply();
    // The event is never swallowed; the filter only watches.
    return QObject::eventFilter(watched, event);
}

void SelectionInk::apply()
{
    const QPalette palette = QApplication::palette();
    const QPalette readable = contrast::withReadableSelection(palette);
    // Setting it changes the palette again; by then it reads, and nothing is set.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        if (readable.color(group, QPalette::HighlightedText) !=
            palette.color(group, QPalette::HighlightedText)) {
            QApplication::setPalette(readable);
            return;
        }
}
