/*
 * Turns an event folder's camera files into an EventEncryption summary. examine resolves the
 * folder's sequences into a list of files, each starting as plain, and fills in each file's state,
 * with the help of the pool's threads when one is given. It then hands the list to summarize,
 * which counts the states and collects the paths of the files that cannot play.
 */
#include "library/EventEncryption.h"

#include "model/CameraSources.h"
#include "platform/FanOut.h"
#include "platform/crypt/ClipKeyStore.h"

#include <algorithm>
#include <atomic>

EventEncryption EventEncryption::summarize(const std::vector<File> &files)
{
    EventEncryption summary;
    for (const File &file : files) {
        // Every file counts as a camera file whatever its state; unreadable ones are not counted
        // as encrypted.
        ++summary.cameraFiles;
        switch (file.state) {
        case CameraFile::State::plain:
            break;
        case CameraFile::State::unreadable:
            ++summary.unreadable;
            break;
        // Encrypted but not subtracted by playable(), so such a file still plays.
        case CameraFile::State::unlocked:
            ++summary.encrypted;
            break;
        case CameraFile::State::locked:
            ++summary.encrypted;
            ++summary.locked;
            summary.lockedFiles << file.path;
            break;
        case CameraFile::State::wrongKey:
            ++summary.encrypted;
            ++summary.wrongKey;
            summary.wrongKeyFiles << file.path;
            break;
        case CameraFile::State::broken:
            ++summary.encrypted;
            ++summary.broken;
            summary.brokenFiles << file.path;
            break;
        }
    }
    return summary;
}

EventEncryption EventEncryption::examine(const QString &eventFolder, const ClipKeyStore &keys, QThreadPool *pool,
                                         int helpers)
{
    const CameraSources sources = CameraSources::resolve(eventFolder);
    std::vector<File> files;
    for (const auto &[label, paths] : sources.sequences)
        for (const QString &path : paths)
            files.push_back({path, CameraFile::State::plain});
    // Shared cursor: each thread takes the next index with next++, so each file is looked at by
    // exactly one thread and each writes only its own element.
    std::atomic<size_t> next{0};
    const auto lookAtTheRest = [&] {
        for (size_t i = next++; i < files.size(); i = next++)
            // A key held may still be the wrong one (a keys file of another car, say): the first
            // page tells, as it does for the players.
            files[i].state = CameraFile::stateOf(files[i].path, keys);
    };
    // The calling thread takes files too, so helpers are one fewer than the files, capped at
    // `helpers`: 5 files and helpers 8 give 4; 1 or 0 files, or negative helpers, give 0.
    if (pool)
        fanout::run(*pool, std::clamp(int(files.size()) - 1, 0, std::max(helpers, 0)), lookAtTheRest);
    else
        lookAtTheRest();
    // States sit at fixed indices, so the summary does not depend on which thread looked at which
    // file.
    return summarize(files);
}
