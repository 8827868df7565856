#pragma once

// moc cannot parse the C++20 headers this pulls in; it needs none of them.
#ifndef Q_MOC_RUN
#include "model/EventTag.h"
#endif

#include <QAbstractButton>

// One colour tag in the tag popover: a 20 × 20 disc in the tag's colour, with a white tick
// while the event carries the tag. A click is the button's own; the owner toggles the tag
// once per `clicked`.
class TagButton : public QAbstractButton
{
    Q_OBJECT

  public:
    TagButton(EventTag tag, bool isOn, QWidget *parent = nullptr);

    EventTag tag() const { return m_tag; }
    bool isOn() const { return m_isOn; }
    void setOn(bool on);

    QSize sizeHint() const override { return {20, 20}; }

    // The disc and, when on, the tick, at the button's size (for tests and the popover).
    static QImage render(EventTag tag, bool isOn, qreal scale = 1.0);

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    EventTag m_tag;
    bool m_isOn;
};
