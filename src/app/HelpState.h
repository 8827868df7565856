#pragma once

#include <QObject>

// The application's three presentation flags for the help and What's New sheets: one instance
// for every window, so setting a flag presents the sheet in each of them and dismissing it in
// one closes it everywhere. Not persisted: every run starts with all three false.
//
// Main thread only. changed() is emitted after every write that changes a flag.
class HelpState : public QObject
{
    Q_OBJECT

  public:
    explicit HelpState(QObject *parent = nullptr) : QObject(parent) {}

    bool showHelp() const { return m_showHelp; }
    bool showWhatsNew() const { return m_showWhatsNew; }
    // The What's New sheet was opened by the launch check rather than from the menu.
    bool whatsNewAutoShow() const { return m_whatsNewAutoShow; }

    void setShowHelp(bool v) { set(m_showHelp, v); }
    void setShowWhatsNew(bool v) { set(m_showWhatsNew, v); }
    void setWhatsNewAutoShow(bool v) { set(m_whatsNewAutoShow, v); }

  signals:
    void changed();

  private:
    void set(bool &field, bool v)
    {
        if (field == v)
            return;
        field = v;
        emit changed();
    }

    bool m_showHelp = false;
    bool m_showWhatsNew = false;
    bool m_whatsNewAutoShow = false;
};
