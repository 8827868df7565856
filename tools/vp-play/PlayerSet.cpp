/*
 * Builds one CameraPlayer per camera label that has at least one file, all running on the set's
 * shared clock, in CameraLabels::all() order. The set can then seek all players together, set
 * their rate and report the longest layout duration. seekAll gathers the players' separate
 * completions into one callback.
 */
#include "PlayerSet.h"

#include "model/CameraLabels.h"
#include "model/CameraSources.h"

#include <memory>

void PlayerSet::load(const QString &eventFolder)
{
    const CameraSources sources = CameraSources::resolve(eventFolder);
    const auto durations = sources.minuteDurations();
    for (const QString &label : CameraLabels::all()) {
        auto it = sources.paddedSequences.find(label);
        if (it == sources.paddedSequences.end())
            continue;
        // A label whose padded sequence has no entry with a URL gets no player, so an event
        // without camera files leaves cameras empty.
        bool anyFile = false;
        for (const auto &entry : it->second)
            anyFile = anyFile || entry.url.has_value();
        if (!anyFile)
            continue;
        auto layout = CameraSources::makePlayerItem(it->second, durations);
        cameras.push_back({label, std::make_unique<CameraPlayer>(&clock, layout)});
    }
}

bool PlayerSet::allStatusKnown() const
{
    for (const auto &c : cameras)
        if (c.player->status() == ICameraPlayer::ItemStatus::unknown)
            return false;
    return true;
}

void PlayerSet::seekAll(const MediaTime &t, std::function<void()> done, bool exact)
{
    // The counter and the callback are shared by every player's completion lambda. done runs once,
    // when the last player reports, whatever each seek's result was.
    auto remaining = std::make_shared<int>(int(cameras.size()));
    auto finish = std::make_shared<std::function<void()>>(std::move(done));
    // With no cameras no callback would ever come back, so done runs right away.
    if (cameras.empty() && *finish)
        (*finish)();
    // An exact seek uses zero tolerance on both sides; otherwise MediaTime(1, 36) is allowed
    // before and after.
    const MediaTime tolerance = exact ? MediaTime::zero() : MediaTime(1, 36);
    for (auto &c : cameras) {
        c.player->seek(t, tolerance, tolerance, [remaining, finish](bool) {
            if (--*remaining == 0 && *finish)
                (*finish)();
        });
    }
}

void PlayerSet::setRateAll(float rate)
{
    for (auto &c : cameras)
        c.player->setRate(rate);
}

MediaTime PlayerSet::duration() const
{
    // Players without a layout are skipped, and an empty set gives zero.
    MediaTime longest = MediaTime::zero();
    for (const auto &c : cameras)
        if (c.player->layout())
            longest = MediaTime::maximum(longest, c.player->layout()->duration());
    return longest;
}
