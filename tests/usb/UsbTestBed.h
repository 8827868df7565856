#pragma once

// A drive import on temporary folders: the library test bed's fake drives and mount table, a
// scripted folder chooser, jobs run at once on the test's thread (their hand-backs queued as
// always), and virtual time for every pause.

#include "library/LibraryTestBed.h"
#include "platform/AppPools.h"
#include "platform/FolderAccess.h"
#include "platform/Scheduler.h"
#include "support/QtPrinters.h"
#include "usb/USBImportManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <deque>
#include <memory>

class UsbTestBed : public LibraryTestBed
{
  public:
    UsbTestBed()
    {
        destination = root + "/Imported";
        QDir().mkpath(destination);
        // An earlier test's manager may still hold a drive's access in a job on the shared pool, or
        // in an object deleted later: let them finish first, or the count below would fall during
        // this test.
        AppPools::current().general().waitForDone();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        accessBefore = FolderAccess::openCount();
    }

    USBImportManager &makeManager()
    {
        manager.reset();
        USBImportManager::Dependencies deps;
        deps.volumes = volumes().layout;
        deps.bookmarkVolumes = volumes();
        deps.mountWatcher = watcher.get();
        deps.scheduler = &time;
        deps.chooser = [this](const LibraryViewModel::FolderRequest &request) -> std::optional<QString> {
            requests.push_back(request);
            if (answers.empty())
                return std::nullopt;
            auto answer = answers.front();
            answers.pop_front();
            return answer;
        };
        deps.executor = [this](std::function<void()> job) {
            ++jobs;
            if (deferJobs)
                deferred.push_back(std::move(job));
            else
                job();
        };
        deps.readHook = [this](const QString &source, int64_t offset) {
            return readHook ? readHook(source, offset) : 0;
        };
        deps.folderCopier = folderCopier;
        manager = std::make_unique<USBImportManager>(*defaults, AppPools::current().general(), deps);
        QObject::connect(manager.get(), &USBImportManager::changed, [this] {
            if (statuses.isEmpty() ? !manager->copyStatus().isEmpty()
                                   : statuses.last() != manager->copyStatus())
                statuses.append(manager->copyStatus());
        });
        return *manager;
    }

    // Delivers queued hand-backs until `done` holds (or nothing more happens).
    template <typename Pred> bool pumpUntil(Pred done, int rounds = 2000)
    {
        for (int i = 0; i < rounds; ++i) {
            if (done())
                return true;
            QCoreApplication::processEvents();
        }
        return done();
    }
    // With deferred jobs: runs them one by one and delivers their hand-backs until `done` holds.
    template <typename Pred> bool driveUntil(Pred done, int rounds = 2000)
    {
        for (int i = 0; i < rounds; ++i) {
            if (done())
                return true;
            if (!deferred.empty())
                runNextJob();
            else
                QCoreApplication::processEvents();
        }
        return done();
    }
    void runNextJob()
    {
        std::function<void()> job = std::move(deferred.front());
        deferred.pop_front();
        job();
    }
    void pump()
    {
        for (int i = 0; i < 50; ++i)
            QCoreApplication::processEvents();
    }

    // A TeslaCam tree on the drive: category -> event folder names, each with `files` minute files.
    void makeDriveEvents(const QString &category, const QStringList &names, int files = 2,
                         const QString &name = "DRIVE")
    {
        for (const QString &event : names) {
            const QString folder = drive(name) + "/TeslaCam/" + category + "/" + event;
            QDir().mkpath(folder);
            // Minute files carry a date even in folders named otherwise, so the folder is an event.
            const QString prefix =
                event.size() >= 16 && event.at(0).isDigit() ? event.left(16) : "2024-01-01_00-00";
            static const char *cameras[] = {"front", "back", "left_repeater", "right_repeater"};
            for (int i = 0; i < files; ++i)
                writeFile(folder + "/" + prefix + "-00-" + cameras[i % 4] + ".mp4", 1000 + i);
        }
    }

    static void writeFile(const QString &path, int size)
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(size, 'x'));
    }

    // Every item below a folder, relative, sorted (hidden ones included).
    static QStringList tree(const QString &folder)
    {
        QStringList list;
        QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            list.append(it.next().mid(folder.size() + 1));
        list.sort();
        return list;
    }

    void chooseNext(std::optional<QString> answer) { answers.push_back(std::move(answer)); }

    QString destination;
    ManualScheduler time;
    std::deque<std::optional<QString>> answers;
    std::vector<LibraryViewModel::FolderRequest> requests;
    std::function<int(const QString &, int64_t)> readHook;
    USBImportManager::FolderCopier folderCopier;
    int jobs = 0;
    bool deferJobs = false; // jobs wait in `deferred` until the test runs them
    std::deque<std::function<void()>> deferred;
    int accessBefore = 0;
    QStringList statuses;
    std::unique_ptr<USBImportManager> manager;
};
