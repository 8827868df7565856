#pragma once

#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <optional>

// The audio mix panel's level meter: a track, a bar of the level filled with the meter gradient
// (green to red along the bar's own length) and a thin white peak marker. Level and peak are on
// the meter scale 0...1. GUI thread only.
class VUMeterView : public QWidget
{
    Q_OBJECT
  public:
    explicit VUMeterView(QWidget *parent = nullptr);

    float level() const { return m_level; }
    float peak() const { return m_peak; }
    bool isVertical() const { return m_vertical; }
    void setValues(float level, float peak);
    void setVertical(bool vertical);

    // Layout as pure functions of the size: the bar and the peak marker (none at or below 0.02).
    static QRectF barRect(const QSizeF &size, float level, bool vertical);
    static std::optional<QRectF> peakRect(const QSizeF &size, float peak, bool vertical);

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    float m_level = 0, m_peak = 0;
    bool m_vertical = true;
};
