#pragma once

#include "app/ReleaseNotes.h"

#include <QDialog>
#include <QList>

class QLabel;
class QTimer;
class QVBoxLayout;
class QWidget;

// The What's New sheet: the release notes, newest release first. Opened automatically
// (`autoShow`) it counts from 6 down to 0 once a second, with a draining bar and the seconds
// left, and closes itself on the tick after 0; opened from the menu it stays until dismissed.
// "Dismiss" and Ctrl+W close it in both modes. All texts from the release notes are plain.
//
// GUI thread only. The ticker is a QTimer started when the sheet is shown; tests drive tick()
// themselves on virtual time.
class WhatsNewView : public QDialog
{
    Q_OBJECT

  public:
    static constexpr int countdownStart = 6;
    static constexpr const char *resourcePath = ":/app/ReleaseNotes.html";

    explicit WhatsNewView(bool autoShow, QWidget *parent = nullptr);

    // The parser of the release-notes page.
    static QList<NoteRelease> parseReleaseNotes(const QString &text)
    {
        return releasenotes::parseReleaseNotes(text);
    }

    // Reads and parses the page; a missing or non-UTF-8 page leaves the releases unchanged.
    void loadReleaseNotes(const QString &path = QString::fromLatin1(resourcePath));
    // One ticker beat: nothing unless autoShow; at 0 (or below) dismisses, else counts down.
    void tick();

    bool autoShow() const { return m_autoShow; }
    int countdown() const { return m_countdown; }
    const QList<NoteRelease> &releases() const { return m_releases; }
    // Whether the ticker runs on its own (tests switch it off before showing the sheet).
    void setTickerEnabled(bool enabled) { m_tickerEnabled = enabled; }

  protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

  private:
    void rebuildList();
    void updateCountdown();

    bool m_autoShow;
    int m_countdown = countdownStart;
    bool m_tickerEnabled = true;
    QList<NoteRelease> m_releases;
    QTimer *m_ticker = nullptr;
    QWidget *m_bar = nullptr;
    QWidget *m_barFill = nullptr;
    QLabel *m_seconds = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
};
