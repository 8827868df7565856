#pragma once

// Every text and glyph a window shows through its widgets, measured where the window draws it
// (ink_contrast): its labels (text or picture), buttons (their text and icon, less a button's
// frame), check boxes and radio buttons (their text, less the box), line edits (their text or
// placeholder, less the frame), combo boxes and group boxes' titles. Widgets inside a scroll area
// are scrolled into view first. Hidden and disabled widgets are left out (a disabled control is
// not read). Text of 18 pt and more (14 pt bold) and pictures of 24 px and more need
// contrast::kLarge, the rest contrast::kText.

#include "support/InkContrast.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace window_texts
{

struct Shown {
    std::string what;
    QWidget *widget = nullptr;
    QRect rect; // in the widget's coordinates
    double minimum = contrast::kText;
};

inline double minimumFor(const QFont &font)
{
    const bool large = font.pointSizeF() >= 18 || (font.bold() && font.pointSizeF() >= 14);
    return large ? contrast::kLarge : contrast::kText;
}

inline std::string nameOf(const QWidget *w, const QString &text)
{
    const QString name = text.isEmpty() ? w->objectName() : text.simplified().left(60);
    return (QString::fromLatin1(w->metaObject()->className()) + " \"" + name + "\"").toStdString();
}

// What `window` shows now (its own widgets, not other windows').
inline std::vector<Shown> shownTexts(QWidget &window)
{
    std::vector<Shown> out;
    for (QWidget *w : window.findChildren<QWidget *>()) {
        if (!w->isVisibleTo(&window) || !w->isEnabled() || w->window() != &window)
            continue;
        if (auto *label = qobject_cast<QLabel *>(w)) {
            const QPixmap picture = label->pixmap();
            if (!label->text().trimmed().isEmpty())
                out.push_back({nameOf(w, label->text()), w, w->contentsRect(), minimumFor(label->font())});
            else if (!picture.isNull())
                out.push_back(
                    {nameOf(w, QStringLiteral("picture")), w, w->rect(),
                     picture.deviceIndependentSize().height() >= 24 ? contrast::kLarge : contrast::kText});
        } else if (auto *box = qobject_cast<QCheckBox *>(w)) {
            QStyleOptionButton option;
            option.initFrom(box);
            option.text = box->text();
            const QRect r = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
            if (!box->text().isEmpty())
                out.push_back({nameOf(w, box->text()), w, r, minimumFor(box->font())});
        } else if (auto *radio = qobject_cast<QRadioButton *>(w)) {
            QStyleOptionButton option;
            option.initFrom(radio);
            option.text = radio->text();
            const QRect r = radio->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, radio);
            if (!radio->text().isEmpty())
                out.push_back({nameOf(w, radio->text()), w, r, minimumFor(radio->font())});
        } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            if (button->text().isEmpty() && button->icon().isNull())
                continue;
            const bool large = button->text().isEmpty() && button->iconSize().height() >= 24;
            out.push_back({nameOf(w, button->text()), w, w->rect().adjusted(3, 3, -3, -3),
                           large ? contrast::kLarge : minimumFor(button->font())});
        } else if (auto *field = qobject_cast<QLineEdit *>(w)) {
            if (qobject_cast<QComboBox *>(w->parentWidget()))
                continue; // the combo box's own
            const QString shown = field->text().isEmpty() ? field->placeholderText() : field->text();
            if (!shown.isEmpty())
                out.push_back(
                    {nameOf(w, shown), w, w->rect().adjusted(4, 4, -4, -4), minimumFor(field->font())});
        } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
            out.push_back({nameOf(w, combo->currentText()), w, w->rect().adjusted(4, 4, -4, -4),
                           minimumFor(combo->font())});
        } else if (auto *group = qobject_cast<QGroupBox *>(w)) {
            QStyleOptionGroupBox option;
            option.initFrom(group);
            option.text = group->title();
            option.textAlignment = group->alignment();
            option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
            option.lineWidth = 1;
            const QRect r =
                group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
            if (!group->title().isEmpty())
                out.push_back({nameOf(w, group->title()), w, r, minimumFor(group->font())});
        }
    }
    return out;
}

struct Measured {
    Shown shown;
    ink_contrast::Reading reading;
};

// Each of shownTexts(window) but those `leftOut` names, read in the window's pixels.
inline std::vector<Measured> measureAll(QWidget &window,
                                        const std::function<bool(const QWidget *)> &leftOut = {})
{
    std::vector<Measured> out;
    for (const Shown &s : shownTexts(window)) {
        if (leftOut && leftOut(s.widget))
            continue;
        for (QWidget *up = s.widget->parentWidget(); up && up != &window; up = up->parentWidget())
            if (auto *scroll = qobject_cast<QScrollArea *>(up); scroll && scroll->widget()) {
                const QRect inContent(s.widget->mapTo(scroll->widget(), s.rect.topLeft()), s.rect.size());
                scroll->ensureVisible(inContent.center().x(), inContent.center().y(),
                                      inContent.width() / 2 + 4, inContent.height() / 2 + 4);
                QApplication::processEvents();
            }
        const QRect inWindow(s.widget->mapTo(&window, s.rect.topLeft()), s.rect.size());
        out.push_back({s, ink_contrast::read(window, inWindow)});
    }
    return out;
}

// Expects each of measureAll(window, leftOut) to read; prints the lowest reading (against what it
// needs) under `name`. Returns how many texts and glyphs it measured.
inline int expectEveryTextReads(QWidget &window, const std::string &name,
                                const std::function<bool(const QWidget *)> &leftOut = {})
{
    const std::vector<Measured> all = measureAll(window, leftOut);
    const Measured *lowest = nullptr;
    for (const Measured &m : all) {
        EXPECT_GE(m.reading.ratio, m.shown.minimum) << name << ": " << m.shown.what << ": " << m.reading;
        if (!lowest || m.reading.ratio / m.shown.minimum < lowest->reading.ratio / lowest->shown.minimum)
            lowest = &m;
    }
    if (lowest)
        std::cout << "[ readable ] " << name << ": " << all.size() << " texts and glyphs, the lowest "
                  << lowest->shown.what << ": " << lowest->reading << " (needs " << lowest->shown.minimum
                  << ")" << std::endl;
    return int(all.size());
}

} // namespace window_texts
