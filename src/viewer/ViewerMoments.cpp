#include "viewer/ViewerMoments.h"

#include "library/MomentSettings.h"
#include "platform/UserDefaults.h"

ViewerMoments::ViewerMoments(const QString &eventFolder, UserDefaults &defaults,
                             MomentIndex::Dependencies index, QObject *parent)
    : QObject(parent), m_folder(eventFolder), m_defaults(defaults),
      m_index(std::make_unique<MomentIndex>(std::move(index)))
{
    connect(m_index.get(), &MomentIndex::momentsChanged, this, [this](const QString &folder) {
        if (folder == m_folder)
            refilter();
    });
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString &key) {
        if (momentsettings::isMomentKey(key))
            refilter();
    });
    m_index->update({m_folder});
}

ViewerMoments::~ViewerMoments() = default;

void ViewerMoments::setEventFolder(const QString &eventFolder)
{
    if (eventFolder == m_folder)
        return;
    m_folder = eventFolder;
    // What the old folder showed stays until the new one's moments are known: they are the
    // same files under another name.
    m_index->update({m_folder});
}

bool ViewerMoments::isKnown() const
{
    return m_index->moments(m_folder) != nullptr;
}

void ViewerMoments::refilter()
{
    std::vector<Moment> shown = m_index->moments(m_folder, momentsettings::load(m_defaults));
    if (shown == m_shown)
        return;
    m_shown = std::move(shown);
    emit changed();
}
