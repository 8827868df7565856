#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>

#ifndef Q_MOC_RUN
#include "platform/map/MapServices.h"
#endif

class UserDefaults;
class ViewerMiniMap;

// Asks, over a viewer window, whether the street maps and addresses may come from the online
// services: the first time an event with positions is shown while the settings drive the
// program's map sources and no answer is stored. The answer goes into the settings (the Settings
// window's switch), so it is asked once for the whole program: one question at a time, none
// again once answered, in this window or another, now or after a restart. Until then the maps
// stay offline. The question is a window-modal sheet opened without waiting. GUI thread only.
class OnlineMapsPrompt : public QObject
{
    Q_OBJECT

  public:
    // Watches `map` (an event's positions may arrive later); `parent` is the window the sheet
    // covers. All three outlive the prompt.
    OnlineMapsPrompt(QWidget &parent, ViewerMiniMap &map, UserDefaults &defaults);
    ~OnlineMapsPrompt() override;

    // While held nothing is asked: the window shows a notice in place of the event (its camera
    // files are locked) or does not know yet whether it will. Released, the question comes if it
    // is still due. Not held at first.
    void setHeld(bool held);
    bool isHeld() const { return m_held; }

    // The question while it shows over this window, else null.
    QMessageBox *question() const { return m_question; }

    static QString title();
    static QString useOnlineLabel();
    static QString keepOfflineLabel();
    // What goes where, for the sources `config` names (only those that reach a server).
    static QString details(const MapServices::Config &config);

  private:
    void check();
    void ask();

    QWidget &m_parent;
    ViewerMiniMap &m_map;
    UserDefaults &m_defaults;
    QPointer<QMessageBox> m_question;
    bool m_settled = false; // asked here, answered, or nothing to ask: watching no more
    bool m_waitingElsewhere = false;
    bool m_held = false;
};
