// vp-library: changes a library's settings file the way the application's own commands do,
// for scripts that prepare a library before starting the application.
//
//   vp-library import SETTINGS_FILE FOLDER...   imports the folders as the Import button does
//                                               (folders the library holds already are skipped)
//
// Prints one JSON document ({"events": N} or {"error": "..."}; "note" beside "events" names the
// chosen folders in which no event folder was found); exits non-zero on failure. A save
// that did not reach the disk is named on standard error with the system's reason.

#include "library/EventFolderScan.h"
#include "library/LibraryViewModel.h"
#include "model/UndoCoordinator.h"
#include "platform/AppPools.h"
#include "platform/FailedSaves.h"
#include "platform/FileSizeLimit.h"
#include "platform/NativeArguments.h"
#include "platform/ProgramIdentity.h"
#include "platform/ToolName.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace
{
const char *const kUsage = "usage: vp-library import SETTINGS_FILE FOLDER...";

int fail(const QString &message)
{
    std::printf("%s\n", QJsonDocument(QJsonObject{{"error", toolname::named(message)}})
                            .toJson(QJsonDocument::Compact)
                            .constData());
    return 1;
}

int importFolders(const QStringList &args, AppPools &pools)
{
    if (args.size() < 2)
        return fail(kUsage);
    QStringList folders;
    for (const QString &f : args.mid(1)) {
        const QFileInfo info(f);
        if (!info.isDir())
            return fail("not a folder: " + f);
        folders << nativearguments::canonical(f); // on its bytes: a name that is not UTF-8 stays itself
    }
    UserDefaults defaults(args[0]);
    UndoCoordinator undo;
    LibraryViewModel model(defaults, undo, pools);
    // A folder the library already holds is left as it is, so running this again before every
    // start does not mark its events as newly imported each time.
    QStringList fresh;
    for (const QString &folder : std::as_const(folders)) {
        bool known = false;
        for (const auto &[path, bytes] : model.storedBookmarks())
            known = known || QDir::cleanPath(path) == folder;
        if (!known)
            fresh << folder;
    }
    // The library is loaded first, as the window loads it before its Import button is used: the
    // import then leaves out the copies of events it lists already.
    model.reloadLibrary();
    QElapsedTimer waited;
    waited.start();
    while (!model.isLoaded() && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!fresh.isEmpty())
        model.importFolders(fresh);
    while (model.isImporting() && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    for (const LeftOutEvent &left : model.leftOutEvents())
        std::fprintf(stderr, "%s: left out %s: the library lists the same recording from %s\n",
                     qPrintable(toolname::name()), qPrintable(left.folder), qPrintable(left.listedFolder));
    failedsaves::reportUnreadableEntries("vp-library", args[0], defaults.unreadableEntries());
    const bool synced = defaults.sync();
    if (failedsaves::report("vp-library") > 0 || !synced)
        return fail("could not write " + args[0]);
    QJsonObject out{{"events", int(model.clips().size())}};
    // A chosen folder without any event folder below it is named, so an import that adds nothing
    // says why.
    if (!model.foldersWithoutEvents().isEmpty())
        out.insert("note", noEventsFoundText(model.foldersWithoutEvents()));
    std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Compact).constData());
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    toolname::set(argc > 0 ? argv[0] : nullptr, "vp-library");
    if (toolname::asksForHelp(argc, argv))
        return toolname::printHelp(QString::fromLatin1(kUsage));
    filesizelimit::failWritesInsteadOfEnding();
    QCoreApplication app(argc, argv);
    AppPools pools;
    programidentity::apply();
    const QStringList args = nativearguments::fromCommandLine(argc, argv);
    // A path that is not UTF-8 and names nothing yet: refused rather than used under another name.
    if (const std::optional<QString> refused = nativearguments::refusal())
        return fail(*refused);
    if (args.value(0) == u"import")
        return importFolders(args.mid(1), pools);
    return fail(kUsage);
}
