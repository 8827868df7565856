#pragma once

#include "model/EventSidecar.h"

#include <QStringList>

#include <optional>
#include <vector>

// Merges what this process changed in an event's record with what another program wrote to the
// same file meanwhile: `base` is the record as this process last read or wrote it, `mine` the
// record it means to write, `theirs` the file now. Pure functions.
namespace sidecarmerge
{

struct Result {
    // Every field one side changed takes that side's value; a field both changed alike takes
    // it; a field both changed differently, that no finer rule reconciles, keeps theirs and is
    // named in `conflicts` (mine is then not wholly in `record`).
    EventSidecar record;
    QStringList conflicts; // JSON paths of the fields kept from theirs ("note", "audioMix.musicVolume")
};

// Per key, and inside a changed value per key again; lists of records with an "id" (edit
// segments, blur tracks, voice-over and sound clips) merge per record (added, removed and
// changed records of both sides, mine placed after the record it follows); tag lists merge as
// sets; the edit merges cuts that both sides made in the same stretch of footage.
Result merge(const EventSidecar &base, const EventSidecar &mine, const EventSidecar &theirs);

// Both sides only cut `base` (or, with no base edit, one open segment from 0 to the end in one
// camera): the base's segments cut at every point of both. nullopt when either side did more
// than cut (moved, deleted, re-timed, changed a camera or a speed).
std::optional<std::vector<EditSegment>> mergeCuts(const std::vector<EditSegment> &base,
                                                  const std::vector<EditSegment> &mine,
                                                  const std::vector<EditSegment> &theirs);

} // namespace sidecarmerge
