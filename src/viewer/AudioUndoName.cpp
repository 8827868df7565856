/*
 * Names an audio undo step by comparing the snapshot before it with the one after. Each settings
 * group that differs adds one label, and a label added twice counts once. A single label is
 * returned as it stands, while two or more, or none at all, give "Audio Changes". Segment lists
 * are classified by segmentsChange, and the music file and keyframes are named by which side is
 * empty and how the counts moved.
 */
#include "viewer/AudioUndoName.h"

#include <QStringList>

namespace
{
// Count decides first: more segments is Add, fewer is Delete. With equal counts, segments are
// paired by index, and a changed start offset at any index is Move while any other difference is
// Edit.
QString segmentsChange(const std::vector<AudioSegment> &before, const std::vector<AudioSegment> &after,
                       const QString &what)
{
    if (after.size() > before.size())
        return QStringLiteral("Add ") + what;
    if (after.size() < before.size())
        return QStringLiteral("Delete ") + what;
    for (size_t i = 0; i < before.size(); ++i)
        if (before[i].startOffset != after[i].startOffset)
            return QStringLiteral("Move ") + what;
    return QStringLiteral("Edit ") + what;
}
} // namespace

QString audioUndoActionName(const AudioUndoSnapshot &b, const AudioUndoSnapshot &a)
{
    QStringList names;
    // A label is added at most once, so two differing fields that share a name still count as one
    // kind of change.
    auto add = [&names](bool changed, const QString &name) {
        if (changed && !names.contains(name))
            names << name;
    };
    // Naming goes by which side is empty: no music before is Choose, no music after is Remove, and
    // anything else is Change.
    if (b.musicURL != a.musicURL)
        add(true, b.musicURL.isEmpty()   ? QStringLiteral("Choose Music")
                  : a.musicURL.isEmpty() ? QStringLiteral("Remove Music")
                                         : QStringLiteral("Change Music"));
    add(b.musicVolume != a.musicVolume, QStringLiteral("Music Volume"));
    add(b.musicFadeIn != a.musicFadeIn || b.musicFadeOut != a.musicFadeOut, QStringLiteral("Music Fade"));
    // A changed alignment mode is named as a move, together with the start offset.
    add(b.musicStartOffset != a.musicStartOffset || b.musicAlignMode != a.musicAlignMode,
        QStringLiteral("Move Music"));
    add(b.musicTrimFront != a.musicTrimFront || b.musicTrimEnd != a.musicTrimEnd,
        QStringLiteral("Trim Music"));
    add(b.musicDuckingEnabled != a.musicDuckingEnabled || b.musicDuckReduction != a.musicDuckReduction ||
            b.musicDuckFade != a.musicDuckFade,
        QStringLiteral("Ducking"));
    // Keyframe changes are named by count: an empty list afterwards is Clear, more is Add, fewer
    // is Remove, and the same count is Move even when only a value changed.
    if (b.musicKeyframes != a.musicKeyframes)
        add(true, a.musicKeyframes.empty()                            ? QStringLiteral("Clear Keyframes")
                  : a.musicKeyframes.size() > b.musicKeyframes.size() ? QStringLiteral("Add Volume Keyframe")
                  : a.musicKeyframes.size() < b.musicKeyframes.size()
                      ? QStringLiteral("Remove Volume Keyframe")
                      : QStringLiteral("Move Volume Keyframe"));
    // The equality check is needed because segmentsChange returns Edit for equal lists.
    if (b.voiceSegments != a.voiceSegments)
        add(true, segmentsChange(b.voiceSegments, a.voiceSegments, QStringLiteral("Voice-Over")));
    add(b.voiceVolume != a.voiceVolume, QStringLiteral("Voice-Over Volume"));
    add(b.voiceFadeIn != a.voiceFadeIn || b.voiceFadeOut != a.voiceFadeOut,
        QStringLiteral("Voice-Over Fade"));
    if (b.sfxSegments != a.sfxSegments)
        add(true, segmentsChange(b.sfxSegments, a.sfxSegments, QStringLiteral("Sound Effect")));
    add(b.sfxVolume != a.sfxVolume, QStringLiteral("Sound Effect Volume"));
    add(b.sfxFadeIn != a.sfxFadeIn || b.sfxFadeOut != a.sfxFadeOut, QStringLiteral("Sound Effect Fade"));
    // No names means nothing differed, and that also falls through to the generic name.
    if (names.size() == 1)
        return names.front();
    return QStringLiteral("Audio Changes");
}
