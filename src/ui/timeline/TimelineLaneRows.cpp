/*
 * Builds fresh audio lane rows on each call, in a fixed order (voice, then sound effects, then
 * music), owned by the caller.
 */
#include "ui/timeline/TimelineLaneRows.h"

#include "ui/timeline/AudioLaneRow.h"
#include "ui/timeline/MusicLaneRow.h"

std::vector<std::unique_ptr<TimelineLaneRow>> makeTimelineLaneRows()
{
    std::vector<std::unique_ptr<TimelineLaneRow>> rows;
    rows.push_back(std::make_unique<AudioLaneRow>(AudioLaneRow::Lane::voice));
    rows.push_back(std::make_unique<AudioLaneRow>(AudioLaneRow::Lane::sfx));
    rows.push_back(std::make_unique<MusicLaneRow>());
    return rows;
}
