#include "Inspect.h"
#include "platform/AppPools.h"
#include "platform/NativeArguments.h"

#include "library/EventFolderScan.h"
#include "library/FinderTags.h"
#include "library/LibraryViewModel.h"
#include "model/EventSidecarStore.h"
#include "model/UndoCoordinator.h"
#include "platform/ExtendedAttributes.h"
#include "platform/FailedSaves.h"
#include "platform/Json.h"
#include "platform/UserDefaults.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>

namespace
{

using inspect::fail;
using inspect::print;

// Reads the machine's attributes and refuses every change: inspecting a library must leave its
// event folders as they are.
class ReadOnlyAttributes : public ExtendedAttributes
{
  public:
    Value get(const QString &path, const QByteArray &name) const override
    {
        return ExtendedAttributes::system().get(path, name);
    }
    int set(const QString &, const QByteArray &, const QByteArray &) override { return EROFS; }
    int remove(const QString &, const QByteArray &) override { return EROFS; }
};

OrderedJson tagArray(const QSet<EventTag> &tags)
{
    OrderedJson array = OrderedJson::array();
    for (const EventTag &tag : EventTag::allCases())
        if (tags.contains(tag))
            array.push_back(inspect::text(tag.rawValue()));
    return array;
}

} // namespace

int inspectLibrary(const QStringList &args)
{
    if (args.size() != 1)
        return fail(QStringLiteral("usage: vp-inspect library DEFAULTS_FILE"));
    const QString file = args.first();
    if (!QFileInfo(file).isFile())
        return fail(QStringLiteral("no user-defaults file: ") + file);

    // The reload writes back what it tidies (bookmarks, marks, caches); it works on a copy so
    // the file inspected stays as it was, and it writes nothing into the event folders.
    QTemporaryDir scratch;
    const QString copy = scratch.filePath(QStringLiteral("defaults.json"));
    if (!scratch.isValid() || !QFile::copy(file, copy))
        return fail(QStringLiteral("cannot copy the user-defaults file: ") + file);
    UserDefaults defaults(copy);
    // The program opens an empty library over a settings file it cannot read: that is no
    // library to list, but a failure to report.
    if (defaults.loadFailed())
        return fail(QStringLiteral("the user-defaults file cannot be read or is not a JSON object: ") + file);
    UndoCoordinator undo;
    EventSidecarStore sidecar;
    sidecar.setReadOnly(true);
    ReadOnlyAttributes attributes;
    LibraryViewModel::Dependencies dependencies;
    dependencies.sidecar = &sidecar;
    dependencies.scanExecutor = [](LibraryViewModel::ScanWork work, LibraryViewModel::ScanDone done) {
        done(work());
    };
    LibraryViewModel model(defaults, undo, AppPools::current(), dependencies);
    model.setExtendedAttributes(attributes);
    model.setStatisticsExecutor([](std::function<LibraryViewModel::BackgroundStep()> work) { work()(); });
    model.reloadLibrary();
    failedsaves::reportUnreadableEntries("vp-inspect", file, defaults.unreadableEntries());

    OrderedJson events = OrderedJson::array();
    for (const ClipModel &clip : model.clips()) {
        OrderedJson event = OrderedJson::object();
        event["id"] = inspect::text(nativearguments::forDisplayEscaped(clip.id));
        event["name"] = inspect::text(clip.name);
        event["category"] = inspect::text(clip.category.rawValue());
        event["offline"] = clip.isOffline;
        event["moved"] = clip.isMoved;
        event["external"] = clip.isExternal;
        event["tags"] = tagArray(model.tags(clip));
        event["note"] = inspect::text(model.note(clip));
        events.push_back(std::move(event));
    }
    return print(events);
}

int inspectScan(const QStringList &args)
{
    if (args.size() != 1)
        return fail(QStringLiteral("usage: vp-inspect scan ROOT"));
    OrderedJson paths = OrderedJson::array();
    for (const QString &path : findEventFolders(args.first(), {}, AppPools::current().general()))
        paths.push_back(inspect::text(nativearguments::forDisplayEscaped(path)));
    // The document stays the list; what an empty one means is said beside it.
    if (paths.empty())
        std::fprintf(stderr, "%s\n",
                     qPrintable(noEventsFoundText({nativearguments::forDisplayEscaped(args.first())})));
    return print(paths);
}

int inspectTags(const QStringList &args)
{
    if (args.size() != 1)
        return fail(QStringLiteral("usage: vp-inspect tags FOLDER"));
    const std::optional<QStringList> entries = readFinderTags(args.first());
    OrderedJson out = OrderedJson::object();
    OrderedJson list = OrderedJson::array();
    for (const QString &entry : entries.value_or(QStringList()))
        list.push_back(inspect::text(entry));
    out["entries"] = list;
    out["tags"] = tagArray(entries ? finderColorTagsOfEntries(*entries) : QSet<EventTag>());
    out["known"] = entries.has_value();
    return print(out);
}
