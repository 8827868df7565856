#pragma once

// The state of one copy of the USB import (private to the manager's .cpp files).

#include "usb/USBImportManager.h"

#include <QPointer>

#include <atomic>
#include <memory>

struct USBImportManager::CopyRun {
    uint64_t generation = 0;
    // Shared with the job in flight, which stops between chunks once it is set.
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    bool cancelRequested = false;
    bool ended = false;
    // The pause in progress: its scheduler call and what follows it. The scheduler call owns
    // what follows (which holds the run); the run only refers to it, so a pause that never ends
    // (the manager went first) releases the run with the scheduler's call.
    uint64_t waitId = 0;
    std::weak_ptr<std::function<void(bool cancelled)>> waitThen;

    QString destination;
    QPointer<LibraryViewModel> library;
    std::optional<QString> sourceAccess;      // given back when the copy ends
    std::optional<QString> destinationAccess; // likewise

    // The copy run.
    QStringList sources;
    int sourceIndex = 0;
    QList<EventEntry> entries;
    USBCopyPlan plan;
    int fileIndex = 0;
    QSet<QString> seenEvents; // "category/name": one event per category and name
    int eventNumber = 0;
    std::shared_ptr<StagedEventCopy> current; // the event in progress

    // The copy of selected events.
    QList<DriveEventItem> items;
    int itemIndex = 0;
    QSet<QString> categories;
    QStringList createdFolders; // category folders this copy made
    QStringList leftOnDrive;    // destination folders of events not copied: another folder was there
};
