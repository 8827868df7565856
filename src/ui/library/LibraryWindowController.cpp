/*
 * Holds the library list's view state: sort order, tab, filters, search, selection, navigation
 * stack, hover preview and the moments shown on rows. It rebuilds the visible event list from the
 * model whenever one of its inputs changes. rebuild() passes sources() and choices() to
 * visiblelist::buildEventList, refreshes the set of opened keys and emits listChanged, then
 * notify(); smaller changes call only notify(). Sort order, selected tab and the seen recent paths
 * are kept in UserDefaults, while filters and search are kept in memory. Folder dates and moments
 * arrive asynchronously, and delayed steps go through a scheduler wrapper that skips them once the
 * controller is gone.
 */
#include "ui/library/LibraryWindowController.h"

#include "library/EncryptedEvents.h"
#include "library/LibraryViewModel.h"
#include "library/MomentSettings.h"
#include "platform/AppPools.h"
#include "platform/GuardedCall.h"
#include "platform/Json.h"
#include "platform/Scheduler.h"
#include "platform/UserDefaults.h"
#include "ui/library/FolderChooser.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QStandardPaths>
#include <QThreadPool>

namespace
{
// UserDefaults keys; renaming any of them drops what was stored under the old name.
constexpr const char *sortOrderKey = "librarySortOrder";
constexpr const char *selectedTabKey = "selectedTab";
constexpr const char *seenRecentKey = "seenRecentClipPaths";
} // namespace

LibraryWindowController::LibraryWindowController(LibraryViewModel &model, UserDefaults &defaults,
                                                 FolderChooser &chooser, QObject *parent)
    : LibraryWindowController(model, defaults, chooser, Dependencies{}, parent)
{
}

LibraryWindowController::LibraryWindowController(LibraryViewModel &model, UserDefaults &defaults,
                                                 FolderChooser &chooser, Dependencies dependencies,
                                                 QObject *parent)
    : QObject(parent), m_model(model), m_defaults(defaults), m_chooser(chooser),
      m_deps(std::move(dependencies)), m_scheduler(m_deps.scheduler ? *m_deps.scheduler : Scheduler::qt())
{
    // The list follows every published change of the library: its events, its row caches
    // (tags and notes feed the filters) and the marks behind the history tabs.
    connect(&m_model, &LibraryViewModel::clipsChanged, this, [this] {
        // Stale ids are pruned before the rebuild, so titles and batch actions count only events
        // that are still in the library.
        dropStaleSelection();
        rebuild();
    });
    connect(&m_model, &LibraryViewModel::rowCacheRevisionChanged, this, &LibraryWindowController::rebuild);
    connect(&m_model, &LibraryViewModel::isLoadedChanged, this, &LibraryWindowController::rebuild);
    connect(&m_model, &LibraryViewModel::isLoadedChanged, this, &LibraryWindowController::openListedFolder);
    connect(&m_model, &LibraryViewModel::importingChanged, this, &LibraryWindowController::openListedFolder);
    connect(&m_model, &LibraryViewModel::freshlyImportedPathsChanged, this, &LibraryWindowController::notify);
    connect(&m_model, &LibraryViewModel::detachedVolumePathsChanged, this, &LibraryWindowController::notify);
    connect(&m_model, &LibraryViewModel::pendingAccessVolumePromptChanged, this,
            &LibraryWindowController::notify);
    connect(&m_model, &LibraryViewModel::isMigratingLibraryChanged, this, &LibraryWindowController::notify);
    connect(&m_model, &LibraryViewModel::libraryMigrationProgressChanged, this,
            &LibraryWindowController::notify);
    // Rows show each event's moments as the index finds them, through the user's moment settings.
    m_momentPreferences = momentsettings::load(m_defaults);
    connect(&m_model.momentIndex(), &MomentIndex::momentsChanged, this,
            &LibraryWindowController::momentsArrived);
    connect(&m_model.momentIndex(), &MomentIndex::progressChanged, this, &LibraryWindowController::notify);
    // Rows show a lock on events whose encrypted footage has no keys here, as that is found out.
    connect(&m_model.encryptedEvents(), &EncryptedEvents::changed, this, &LibraryWindowController::notify);
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString &key) {
        // Only moment keys matter here, and only a real change in the loaded preferences redoes
        // the rows of every event.
        if (!momentsettings::isMomentKey(key))
            return;
        const MomentPreferences preferences = momentsettings::load(m_defaults);
        if (preferences == m_momentPreferences)
            return;
        m_momentPreferences = preferences;
        momentsArrived({});
    });
    // Fills m_moments for every clip before the first list is built.
    momentsArrived({});
    rebuild();
}

LibraryWindowController::~LibraryWindowController()
{
    // Only the hover dwell is cancelled; any other pending step is skipped by the QPointer check
    // in schedule().
    m_scheduler.cancel(m_dwell);
}

// The QPointer makes a step that fires after the controller is destroyed do nothing, even though
// steps capture this. The returned id is the one the scheduler's cancel() takes.
uint64_t LibraryWindowController::schedule(double seconds, std::function<void()> step)
{
    QPointer<LibraryWindowController> self(this);
    return m_scheduler.schedule(seconds, [self, step = std::move(step)] {
        if (self)
            step();
    });
}

// ---- Settings ----

LibrarySortOrder LibraryWindowController::sortOrder() const
{
    // A missing or unrecognised stored value falls back to dateNewest.
    const auto raw = m_defaults.string(QString::fromLatin1(sortOrderKey));
    if (!raw)
        return LibrarySortOrder::dateNewest;
    return LibrarySortOrder::fromRawValue(*raw).value_or(LibrarySortOrder::dateNewest);
}

void LibraryWindowController::setSortOrder(LibrarySortOrder order)
{
    m_defaults.setString(QString::fromLatin1(sortOrderKey), order.rawValue());
    rebuild();
}

LibraryTab LibraryWindowController::selectedTab() const
{
    const auto raw = m_defaults.string(QString::fromLatin1(selectedTabKey));
    if (!raw)
        return LibraryTab::all;
    return LibraryTab::fromRawValue(*raw).value_or(LibraryTab::all);
}

void LibraryWindowController::setSelectedTab(LibraryTab tab)
{
    // The old tab is read before it is overwritten. Moving to Recent marks every current recent
    // clip as seen, so unseenRecentCount drops to 0, and any change of tab clears the selection.
    // Choosing the tab already shown keeps the selection but still rebuilds.
    const bool changedTab = tab != selectedTab();
    m_defaults.setString(QString::fromLatin1(selectedTabKey), tab.rawValue());
    if (changedTab) {
        if (tab == LibraryTab::recent)
            markRecentClipsSeen();
        m_selection = {};
    }
    rebuild();
}

QSet<QString> LibraryWindowController::seenRecentClipPaths() const
{
    // The data is a compact JSON array of strings. Missing data, empty data, a parse error, a
    // non-array or even one non-string element gives an empty set, which counts every recent clip
    // as unseen.
    const auto data = m_defaults.data(QString::fromLatin1(seenRecentKey));
    if (!data || data->isEmpty())
        return {};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(*data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return {};
    QSet<QString> paths;
    for (const QJsonValue &value : doc.array()) {
        if (!value.isString())
            return {};
        paths.insert(value.toString());
    }
    return paths;
}

void LibraryWindowController::markRecentClipsSeen()
{
    // Replaces the stored array instead of adding to it, so keys of recent clips that have left
    // the library are dropped; the set writes each cacheKey once.
    QJsonArray paths;
    QSet<QString> seen;
    for (const ClipModel &clip : m_model.clips())
        if (clip.category == TeslaCamCategory::recent && !seen.contains(clip.cacheKey)) {
            seen.insert(clip.cacheKey);
            paths.append(clip.cacheKey);
        }
    m_defaults.setData(QString::fromLatin1(seenRecentKey),
                       QJsonDocument(paths).toJson(QJsonDocument::Compact));
}

// Counts clips, not distinct keys: two recent clips sharing an unseen cacheKey count as 2.
int LibraryWindowController::unseenRecentCount() const
{
    const QSet<QString> seen = seenRecentClipPaths();
    int count = 0;
    for (const ClipModel &clip : m_model.clips())
        if (clip.category == TeslaCamCategory::recent && !seen.contains(clip.cacheKey))
            ++count;
    return count;
}

// ---- Filters and search ----

void LibraryWindowController::setFilterTag(std::optional<EventTag> tag)
{
    m_filterTag = tag;
    rebuild();
}

void LibraryWindowController::setFilterMoment(std::optional<MomentKind> kind)
{
    m_filterMoment = kind;
    rebuild();
}

void LibraryWindowController::setFilterExternalOnly(bool on)
{
    m_filterExternalOnly = on;
    rebuild();
}

void LibraryWindowController::setEventSearchText(const QString &text)
{
    // Typing the same text again, or a signal repeating it, costs no list rebuild.
    if (text == m_eventSearchText)
        return;
    m_eventSearchText = text;
    rebuild();
}

void LibraryWindowController::expandSearch()
{
    // Only the search field's look changes here, so notify() is enough and the list is left as it
    // is.
    m_isSearchExpanded = true;
    notify();
    emit searchFocusRequested();
}

void LibraryWindowController::clearSearch()
{
    // The cleared text may have been filtering the list, so the list is rebuilt.
    m_eventSearchText.clear();
    m_isSearchExpanded = false;
    rebuild();
}

void LibraryWindowController::searchFocusLost()
{
    // A field that still holds text stays open when it loses focus.
    if (m_eventSearchText.isEmpty() && m_isSearchExpanded) {
        m_isSearchExpanded = false;
        notify();
    }
}

// ---- The list ----

visiblelist::EventListChoices LibraryWindowController::choices() const
{
    // The field order must match visiblelist::EventListChoices.
    return {selectedTab(), m_filterTag, m_filterMoment, m_filterExternalOnly, m_eventSearchText, sortOrder()};
}

const std::vector<Moment> &LibraryWindowController::moments(const ClipModel &clip) const
{
    // Clips without shown moments get a reference to this static empty vector, which stays valid
    // after the call.
    static const std::vector<Moment> none;
    const auto it = m_moments.constFind(clip.cacheKey);
    return it == m_moments.constEnd() ? none : *it;
}

QString LibraryWindowController::momentProgressText() const
{
    const MomentIndex &index = m_model.momentIndex();
    if (!index.isWorking())
        return {};
    // With 3 of 10 events indexed this reads "Finding moments… 3 of 10"; it is empty while the
    // index is idle.
    return QStringLiteral("Finding moments\u2026 %1 of %2").arg(index.doneCount()).arg(index.totalCount());
}

void LibraryWindowController::momentsArrived(const QString &eventFolder)
{
    const MomentIndex &index = m_model.momentIndex();
    // Keeps only the moments the preferences let through. A key whose filtered list is empty is
    // removed, so m_moments holds only events that have something to show.
    auto take = [&](const QString &key) {
        const std::vector<Moment> *found = index.moments(key);
        std::vector<Moment> shown = found ? m_momentPreferences.filter(*found) : std::vector<Moment>{};
        if (shown.empty())
            m_moments.remove(key);
        else
            m_moments.insert(key, std::move(shown));
    };
    // An empty folder means redo everything: the map is cleared first so that entries for events
    // no longer listed go away.
    if (eventFolder.isEmpty()) {
        m_moments.clear();
        for (const ClipModel &clip : m_model.clips())
            take(clip.cacheKey);
    } else {
        take(eventFolder);
    }
    // While the list does not depend on moments (the usual case during a first index of a large
    // library) only the rows repaint; a full rebuild per event would cost a list sort each.
    if (listUsesMoments())
        rebuild();
    else
        notify();
}

bool LibraryWindowController::listUsesMoments() const
{
    // The list depends on moments when a moment filter is set, when the order is by most severe
    // moment, or when the search text names a moment kind.
    return m_filterMoment || sortOrder() == LibrarySortOrder::mostSevereMoment ||
           !visiblelist::searchedMomentKinds(visiblelist::searchNeedle(m_eventSearchText)).empty();
}

QHash<QString, double> LibraryWindowController::timestamps(bool opened) const
{
    QHash<QString, double> out;
    // Turns the model's list of marks into a hash keyed by event.
    const auto marks =
        m_model.loadTimestamps(opened ? LibraryViewModel::Mark::opened : LibraryViewModel::Mark::imported);
    out.reserve(qsizetype(marks.size()));
    for (const auto &[key, value] : marks)
        out.insert(key, value);
    return out;
}

visiblelist::EventListSources LibraryWindowController::sources() const
{
    visiblelist::EventListSources s;
    s.clips = m_model.clips();
    s.tags = m_model.tagCacheStorage();
    s.notes = m_model.noteCacheStorage();
    s.moments = m_moments;
    // Timestamps are loaded only for the history tab that needs them, and folder dates are passed
    // only while a folder-date order is chosen.
    const LibraryTab tab = selectedTab();
    if (tab == LibraryTab::recentlyOpened)
        s.openedTimes = timestamps(true);
    if (tab == LibraryTab::lastImported)
        s.importedTimes = timestamps(false);
    const LibrarySortOrder order = sortOrder();
    if (order == LibrarySortOrder::folderDateNewest || order == LibrarySortOrder::folderDateOldest)
        s.folderCreationDates = m_folderDates;
    return s;
}

// rebuild() calls this every time, so the in-flight set stops a key from being requested again
// while its first request is still pending.
void LibraryWindowController::fetchFolderDates()
{
    QList<std::pair<QString, QString>> wanted; // event key, folder
    for (const ClipModel &clip : m_model.clips())
        if (!m_folderDates.contains(clip.cacheKey) && !m_folderDatesInFlight.contains(clip.cacheKey)) {
            wanted.append({clip.cacheKey, clip.folderURL});
            m_folderDatesInFlight.insert(clip.cacheKey);
        }
    if (wanted.isEmpty())
        return;
    guarded::runOn(
        m_model.pools().general(), this,
        [wanted] {
            QHash<QString, QDateTime> dates;
            for (const auto &[key, folder] : wanted) {
                // Many Linux file systems keep no birth time; the entry's change time stands in.
                const QFileInfo info(folder);
                // A missing folder gets an invalid date; an existing one without a birth time
                // falls back to its metadata change time.
                QDateTime date = info.exists() ? info.birthTime() : QDateTime();
                if (!date.isValid() && info.exists())
                    date = info.metadataChangeTime();
                dates.insert(key, date); // invalid: the distant past
            }
            return dates;
        },
        [this](const QHash<QString, QDateTime> &dates) {
            // Each returned key moves from in-flight into m_folderDates. The rebuild below calls
            // this method again, which then finds nothing to fetch and returns.
            for (auto it = dates.constBegin(); it != dates.constEnd(); ++it) {
                m_folderDates.insert(it.key(), it.value());
                m_folderDatesInFlight.remove(it.key());
            }
            rebuild();
        });
}

void LibraryWindowController::rebuild()
{
    // Folder dates are fetched first; the dates already known are used now, and those still
    // missing arrive through a later rebuild.
    const LibrarySortOrder order = sortOrder();
    if (order == LibrarySortOrder::folderDateNewest || order == LibrarySortOrder::folderDateOldest)
        fetchFolderDates();
    m_list = visiblelist::buildEventList(sources(), choices());
    // Rebuilt from the model's opened marks on each rebuild; hasOpenedMark() reads this set.
    m_openedKeys.clear();
    for (const auto &[key, value] : m_model.loadTimestamps(LibraryViewModel::Mark::opened))
        m_openedKeys.insert(key);
    ++m_rebuildCount;
    emit listChanged();
    notify();
}

// ---- Selection ----

void LibraryWindowController::setSelection(selectionrules::Selection selection)
{
    // An equal selection causes no notify(), so echoes from the view do not loop.
    if (selection == m_selection)
        return;
    m_selection = std::move(selection);
    notify();
}

void LibraryWindowController::setSelectedClipIDs(const QSet<QString> &ids)
{
    setSelection({ids, m_selection.anchor});
}

void LibraryWindowController::dropStaleSelection()
{
    // Ids of events that left the library must not count in titles nor be acted on.
    QSet<QString> ids;
    for (const ClipModel &clip : m_model.clips())
        ids.insert(clip.id);
    QSet<QString> kept;
    for (const QString &id : std::as_const(m_selection.ids))
        if (ids.contains(id))
            kept.insert(id);
    m_selection.ids = kept;
    // The anchor goes as well when its event is gone, so range selection never starts from a
    // missing row.
    if (m_selection.anchor && !ids.contains(*m_selection.anchor))
        m_selection.anchor.reset();
}

QList<ClipModel> LibraryWindowController::selectedEvents() const
{
    return selectionrules::resolveSelection(m_selection.ids, m_model.clips());
}

bool LibraryWindowController::isDetached(const ClipModel &clip) const
{
    return m_model.isOnDetachedVolume(clip);
}

void LibraryWindowController::handleRowTap(const ClipModel &clip, const selectionrules::RowClick &click)
{
    // The offline and detached flags come from the clip and the model, whatever the caller put in
    // the click.
    selectionrules::RowClick full = click;
    full.isOffline = clip.isOffline;
    full.isDetached = isDetached(clip);
    // The rules use the current list order, so shift ranges follow what is on screen.
    const auto outcome = selectionrules::applyRowClick(m_selection, clip, m_list.ordered, full);
    setSelection(outcome.selection);
    if (outcome.open)
        openEvent(clip);
}

void LibraryWindowController::selectAllListed()
{
    QSet<QString> all;
    for (const ClipModel &clip : m_list.ordered)
        all.insert(clip.id);
    // The selection is emptied now and the full set is applied in a zero-delay step, so the two
    // changes are notified one after the other.
    setSelection({{}, m_selection.anchor});
    schedule(0, [this, all] { setSelection({all, m_selection.anchor}); });
}

bool LibraryWindowController::handleReturnKey()
{
    const auto target = selectionrules::keyTarget(m_selection.ids, m_model.clips(),
                                                  m_renamingClipID.has_value(), m_focusedNoteID.has_value());
    // With no target (nothing suitable selected, or a rename or note edit in progress) the key is
    // passed on. A detached event consumes the key without opening.
    if (!target)
        return false;
    if (!isDetached(*target))
        openEvent(*target);
    return true;
}

bool LibraryWindowController::handleSpaceKey()
{
    const auto target = selectionrules::keyTarget(m_selection.ids, m_model.clips(),
                                                  m_renamingClipID.has_value(), m_focusedNoteID.has_value());
    if (!target)
        return false;
    // Space starts renaming the target; the same target rules as Return apply.
    beginRenaming(*target);
    return true;
}

void LibraryWindowController::requestScroll(const std::optional<QString> &id)
{
    // The id is kept for takeScrollRequest() as well as emitted, for a view that polls instead of
    // listening; nullopt clears a pending request.
    m_scrollToClipID = id;
    if (id)
        emit scrollRequested(*id);
}

std::optional<QString> LibraryWindowController::takeScrollRequest()
{
    // Read once: taking the request clears it, so a scroll happens only once.
    auto id = m_scrollToClipID;
    m_scrollToClipID.reset();
    return id;
}

// ---- Navigation ----

void LibraryWindowController::openEvent(const ClipModel &clip)
{
    // A callback that reports the event is shown elsewhere stops the opening entirely, with no
    // mark and no navigation.
    if (showsEventElsewhere && showsEventElsewhere(clip.folderURL))
        return;
    m_lastOpenedClipURL = clip.folderURL;
    // The row order at the moment of opening is recorded so that, after returning, a neighbour can
    // be chosen if the event has disappeared.
    m_openedClipRowOrder.clear();
    for (const ClipModel &row : m_list.ordered)
        m_openedClipRowOrder.append(row.id);
    m_navigationPath.append(NavigationItem{NavigationItem::Kind::event, clip, {}});
    m_model.setListVisible(false);
    m_model.markOpened(clip);
    // Added here as well as through the model's mark, so the row shows as opened without waiting
    // for a rebuild.
    m_openedKeys.insert(clip.cacheKey);
    emit navigationChanged();
    notify();
}

void LibraryWindowController::openCompilation(const QUuid &compilationID)
{
    NavigationItem item;
    item.kind = NavigationItem::Kind::compilation;
    item.compilationID = compilationID;
    m_navigationPath.append(item);
    m_model.setListVisible(false);
    emit navigationChanged();
    notify();
}

void LibraryWindowController::openCompilationClip(const CompilationClipEdit &edit)
{
    if (showsEventElsewhere && showsEventElsewhere(edit.compilationClip.eventFolderPath))
        return;
    NavigationItem item;
    item.kind = NavigationItem::Kind::compilationClip;
    item.clipEdit = edit;
    m_navigationPath.append(item);
    m_model.setListVisible(false);
    emit navigationChanged();
    notify();
}

void LibraryWindowController::setSidebarPane(SidebarPane pane)
{
    // Choosing the pane already shown sends no notify().
    if (pane == m_sidebarPane)
        return;
    m_sidebarPane = pane;
    notify();
}

void LibraryWindowController::popNavigation()
{
    if (m_navigationPath.isEmpty())
        return;
    m_navigationPath.removeLast();
    emit navigationChanged();
    // Only emptying the stack counts as a return to the list; popping a nested screen leaves the
    // list hidden.
    if (m_navigationPath.isEmpty())
        returnedToList();
    notify();
}

void LibraryWindowController::returnedToList()
{
    m_model.setListVisible(true);
    // Names and edit badges are refreshed in one row-cache batch, and durations and sizes in
    // another.
    m_model.performRowCacheWrites([this] {
        m_model.reapplyCustomNames();
        m_model.refreshEditBadges();
    });
    m_model.performRowCacheWrites([this] {
        m_model.refreshEventDurations();
        m_model.refreshEventSizes();
    });
    // The opened-mark map is not published; the history tab must follow it all the same.
    rebuild();
    // The 0.1 s delay gives the list time to be shown again before it takes focus and a selection.
    schedule(0.1, [this] { reselectLastOpened(); });
}

void LibraryWindowController::reselectLastOpened()
{
    emit focusListRequested();
    if (!m_lastOpenedClipURL)
        return;
    // Matches either the standardized folder path or an id equal to that path. Once a match is
    // found the mark is kept, and the method returns here.
    const QString key = standardizedPath(*m_lastOpenedClipURL);
    for (const ClipModel &clip : m_model.clips())
        if (standardizedPath(clip.folderURL) == key || clip.id == key) {
            setSelection({{clip.id}, m_selection.anchor});
            requestScroll(clip.id);
            return;
        }
    // The opened event has left the library. When its key is among the recorded row ids, the
    // neighbour that reselectionAfterReturn picks from that order and the remaining ids becomes
    // the selection.
    if (!m_openedClipRowOrder.contains(key))
        return;
    auto selection = m_selection;
    selection.ids.remove(key);
    QSet<QString> ids;
    for (const ClipModel &clip : m_model.clips())
        ids.insert(clip.id);
    if (const auto next = selectionrules::reselectionAfterReturn(key, m_openedClipRowOrder, ids))
        selection.ids = {*next};
    setSelection(selection);
    m_lastOpenedClipURL.reset();
    m_openedClipRowOrder.clear();
}

// ---- Rows ----

void LibraryWindowController::thumbnailHoverChanged(bool inside, const ClipModel &clip)
{
    // Each hover change cancels a pending dwell, so leaving before 0.5 s has passed shows no
    // preview.
    m_scheduler.cancel(m_dwell);
    m_dwell = 0;
    if (!inside) {
        closeThumbnailPreview();
        return;
    }
    // Strobe frames are requested at once, so they may be ready by the time the dwell ends and the
    // preview opens.
    m_model.requestStrobeFrames(clip);
    const QString id = clip.id;
    m_dwell = schedule(0.5, [this, id] {
        m_dwell = 0;
        m_hoveringThumbID = id;
        notify();
    });
}

void LibraryWindowController::closeThumbnailPreview()
{
    // Without a preview open there is nothing to notify.
    if (!m_hoveringThumbID)
        return;
    m_hoveringThumbID.reset();
    notify();
}

void LibraryWindowController::markUnopened(const ClipModel &clip)
{
    m_model.markUnopened(clip.folderURL);
    // Rebuilding updates the history tab and m_openedKeys, so the row loses its opened mark.
    rebuild();
}

bool LibraryWindowController::hasOpenedMark(const ClipModel &clip) const
{
    return m_openedKeys.contains(clip.cacheKey);
}
