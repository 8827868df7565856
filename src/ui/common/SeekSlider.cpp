/*
 * Adds to QSlider a press that jumps to the pointer and page keys that move the other way. valueAt
 * maps a widget x to a value through the style's groove and handle rectangles. mousePressEvent
 * uses it before handing the press on, and keyPressEvent routes plain keys through moveForKey.
 */
#include "ui/common/SeekSlider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>

SeekSlider::SeekSlider(QWidget *parent) : QSlider(Qt::Horizontal, parent) {}

int SeekSlider::valueAt(int x) const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    // The handle's centre travels the groove less one handle width, so x is shifted by half a
    // handle. With a groove at 0 of width 200, a handle of 20 and range 0–100, x = 10 gives 0, x =
    // 100 gives 50 and x = 190 gives 100. Positions past either end are held to the range.
    return QStyle::sliderValueFromPosition(minimum(), maximum(), x - groove.x() - handle.width() / 2,
                                           groove.width() - handle.width(), option.upsideDown);
}

bool SeekSlider::moveForKey(int key)
{
    switch (key) {
    case Qt::Key_Home:
        triggerAction(SliderToMinimum);
        return true;
    case Qt::Key_End:
        triggerAction(SliderToMaximum);
        return true;
    case Qt::Key_PageUp:
        triggerAction(SliderPageStepSub);
        return true;
    case Qt::Key_PageDown:
        triggerAction(SliderPageStepAdd);
        return true;
    default:
        return false;
    }
}

void SeekSlider::mousePressEvent(QMouseEvent *event)
{
    // Only a press of the left button alone counts, and an empty range is skipped. A press on the
    // handle itself is left to QSlider, so the drag keeps its grab offset.
    if (event->button() == Qt::LeftButton && event->buttons() == Qt::LeftButton && minimum() < maximum()) {
        QStyleOptionSlider option;
        initStyleOption(&option);
        const QPoint at = event->position().toPoint();
        if (style()->hitTestComplexControl(QStyle::CC_Slider, &option, at, this) != QStyle::SC_SliderHandle)
            setValue(valueAt(at.x()));
    }
    // The handle now stands under the pointer: QSlider takes the press as a grab of the handle.
    QSlider::mousePressEvent(event);
}

void SeekSlider::keyPressEvent(QKeyEvent *event)
{
    // The keypad flag is masked so keypad Home, End and page keys count too; any other modifier
    // leaves the key to QSlider.
    if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && moveForKey(event->key())) {
        event->accept();
        return;
    }
    QSlider::keyPressEvent(event);
}
