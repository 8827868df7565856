#pragma once

#include <QFrame>

struct EventEncryption;
class QLabel;
class QPushButton;

// What the viewer shows in place of the cameras when the car encrypted the event's camera files
// and no key here opens them: what happened ("These clips were encrypted by the car (software
// 2026.20 or later)."), what cannot be played, "Unlock…", and how to record new clips without
// encryption. When some of the event's files do play, "Dismiss" shows them. GUI thread only.
class EncryptedClipsNotice : public QFrame
{
    Q_OBJECT

  public:
    explicit EncryptedClipsNotice(QWidget *parent = nullptr);

    void setEncryption(const EventEncryption &encryption);
    QString detailText() const;
    QPushButton *unlockButton() const { return m_unlock; }
    QPushButton *dismissButton() const { return m_dismiss; }

  signals:
    void unlockRequested();
    void dismissed();

  private:
    QLabel *m_detail = nullptr;
    QPushButton *m_unlock = nullptr;
    QPushButton *m_dismiss = nullptr;
};
