#pragma once

#include <QFrame>

class QPushButton;

// The viewer's word that the street map cannot be drawn: a strip above the cameras with a
// warning sign, what happened and what still works, and "Dismiss". Non-modal: playback and
// editing go on while it shows. The texts are pure. GUI thread only.
class StreetMapNotice : public QFrame
{
    Q_OBJECT

  public:
    explicit StreetMapNotice(QWidget *parent = nullptr);

    static QString title();
    static QString detail();

    QPushButton *dismissButton() const { return m_dismiss; }

  private:
    QPushButton *m_dismiss = nullptr;
};
