/*
 * Decides when to show the online-maps question over its window and opens it at most once per
 * prompt. A function-local static pointer shares the one open question between all windows. check
 * runs when the map changes, when the online-services setting changes, once after construction and
 * after a hold is released. It stops for good through m_settled once there is nothing to ask or
 * the sheet has opened; otherwise it waits for positions, for no hold and for no question open
 * elsewhere before ask builds the sheet. The button clicked is written straight into the settings.
 */
#include "ui/viewer/OnlineMapsPrompt.h"

#include "model/MapSettings.h"
#include "platform/UserDefaults.h"
#include "ui/viewer/ViewerMiniMap.h"

#include <QPushButton>
#include <QTimer>

#include <utility>

namespace
{
// The question while it shows over any window: a second window waits for it.
QPointer<QMessageBox> &openQuestion()
{
    // A QPointer becomes null by itself when the box, which deletes itself on close, is destroyed.
    static QPointer<QMessageBox> open;
    return open;
}
} // namespace

QString OnlineMapsPrompt::title()
{
    return QStringLiteral("Show street maps and addresses?");
}

QString OnlineMapsPrompt::useOnlineLabel()
{
    return QStringLiteral("Use Online Maps");
}

QString OnlineMapsPrompt::keepOfflineLabel()
{
    return QStringLiteral("Keep Offline");
}

QString OnlineMapsPrompt::details(const MapServices::Config &config)
{
    QStringList lines;
    // A host line is added only for a source that names a host; the offline paragraph is always
    // last, and paragraphs are separated by a blank line.
    if (const QString host = mapsettings::tileServerHost(config); !host.isEmpty())
        lines << QStringLiteral("Street maps: the map positions around the car are sent to %1 to fetch "
                                "the map pictures.")
                     .arg(host);
    if (const QString host = mapsettings::geocoderHost(config); !host.isEmpty())
        lines << QStringLiteral("Addresses: the car's GPS positions are sent to %1 to look up the street "
                                "and town.")
                     .arg(host);
    lines << QStringLiteral("Kept offline, the maps show a grid (or your MBTiles file) and no addresses, "
                            "and nothing is sent. You can change this later in Settings (File ▸ Settings… "
                            "▸ Map).");
    return lines.join(QStringLiteral("\n\n"));
}

OnlineMapsPrompt::OnlineMapsPrompt(QWidget &parent, ViewerMiniMap &map, UserDefaults &defaults)
    : QObject(&parent), m_parent(parent), m_map(map), m_defaults(defaults)
{
    connect(&m_map, &ViewerMiniMap::changed, this, &OnlineMapsPrompt::check);
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString &key) {
        if (key == QLatin1String(mapsettings::useOnlineServicesKey))
            check();
    });
    // Once the window has been built and shown.
    QTimer::singleShot(0, this, &OnlineMapsPrompt::check);
}

OnlineMapsPrompt::~OnlineMapsPrompt()
{
    // A question left unanswered (the window closed) is asked again by the next event.
    delete m_question.data();
}

void OnlineMapsPrompt::setHeld(bool held)
{
    // std::exchange returns the old value, so only a change from held to released schedules a
    // check, and that check is queued.
    if (std::exchange(m_held, held) && !held)
        QTimer::singleShot(0, this, &OnlineMapsPrompt::check);
}

void OnlineMapsPrompt::check()
{
    if (m_settled)
        return;
    // With nothing to ask, the prompt settles and stops listening to the map; later calls return
    // at the first test.
    if (!MapSettingsBinding::of(m_defaults) || !mapsettings::asksOnlineChoice(m_defaults)) {
        m_settled = true;
        disconnect(&m_map, nullptr, this, nullptr);
        return;
    }
    // These cases return without settling, so a later signal tries again.
    if (m_held || !m_map.hasPositions())
        return;
    if (QMessageBox *elsewhere = openQuestion()) {
        // Asked over another window: here only if that one goes unanswered (looked at once it
        // has gone entirely).
        if (!m_waitingElsewhere) {
            m_waitingElsewhere = true;
            connect(elsewhere, &QObject::destroyed, this, [this] {
                m_waitingElsewhere = false;
                // The check is queued so it runs after the other box is fully gone and the shared
                // pointer reads null.
                QTimer::singleShot(0, this, &OnlineMapsPrompt::check);
            });
        }
        return;
    }
    ask();
}

void OnlineMapsPrompt::ask()
{
    // Settling before the sheet opens keeps map changes during the question from asking a second
    // time.
    m_settled = true;
    disconnect(&m_map, nullptr, this, nullptr);
    auto *box = new QMessageBox(&m_parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Question);
    box->setWindowTitle(title());
    box->setTextFormat(Qt::PlainText); // host names come from the settings
    box->setText(title());
    box->setInformativeText(details(mapsettings::config(m_defaults)));
    QPushButton *online = box->addButton(useOnlineLabel(), QMessageBox::AcceptRole);
    QPushButton *offline = box->addButton(keepOfflineLabel(), QMessageBox::RejectRole);
    // Return and Escape both choose Keep Offline.
    box->setDefaultButton(offline);
    box->setEscapeButton(offline);
    box->setWindowModality(Qt::WindowModal);
    connect(box, &QMessageBox::buttonClicked, this, [this, online, offline](QAbstractButton *button) {
        // Buttons other than these two change nothing.
        if (button != online && button != offline)
            return;
        m_defaults.setBool(QString::fromLatin1(mapsettings::useOnlineServicesKey), button == online);
    });
    m_question = box;
    openQuestion() = box;
    // open() returns at once; window modality blocks only the parent window while the sheet shows.
    box->open();
}
