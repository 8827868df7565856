/*
 * Turns a reel's clip layout into its ordered list of composition instructions. build() walks the
 * clips in order and makes, for each clip, an opening (intro dip, a pair of colour dips, or a
 * cross dissolve), a body and, for the last clip, an outro. cutWindow() first splits every window
 * into spans of the clip's own track and of its third-track placements. Context holds the inputs
 * and the growing list, and add() copies the clip's look, plates and burn-in data into each
 * instruction. All pieces of one dip or dissolve window share that window's fade, so splitting a
 * window does not restart its fade.
 */
#include "highlights/ReelInstructionBuilder.h"

#include <algorithm>
#include <set>

namespace reelinstructions
{

namespace
{
// Pieces and gaps of this many seconds or fewer are dropped or merged, so rounding leftovers never
// become instructions of their own.
constexpr double kEpsilon = 0.001;

struct Context {
    const std::vector<CompilationClip> &clips;
    const ReelTimelineLayout &layout;
    const std::vector<ReelClipMaterial> &materials;
    const ReelWideValues &wide;
    InstructionList list;

    // Times go through timescale 600 first; the fade window is in those seconds unless given.
    void add(size_t clip, double from, double to, CompilationCompositionInstruction::Mode mode,
             std::optional<std::pair<double, double>> fade = std::nullopt)
    {
        auto instruction = std::make_shared<CompilationCompositionInstruction>();
        // Only a dissolve reads the previous clip: its outgoing side gets that clip's cube,
        // intensity, plates and start.
        if (mode.kind == CompilationCompositionInstruction::Mode::crossDissolve && clip > 0) {
            instruction->outgoingCube = materials[clip - 1].cube;
            instruction->outgoingLutIntensity = materials[clip - 1].lutIntensity;
            instruction->outgoingPlates = materials[clip - 1].plates;
            instruction->outgoingPlateCompStart = layout.starts[clip - 1];
        }
        // A start at or before zero is pinned to exactly zero; other times go through timescale
        // 600, the same handling windowFade() applies.
        instruction->start = from <= 0 ? MediaTime::zero() : MediaTime::fromSeconds(from, 600);
        instruction->end = MediaTime::fromSeconds(to, 600);
        instruction->mode = mode;
        const ReelClipMaterial &material = materials[clip];
        const CompilationClip &record = clips[clip];
        instruction->lut = material.lut;
        instruction->cube = material.cube;
        instruction->lutIntensity = material.lutIntensity;
        instruction->plates = material.plates;
        instruction->clipIndex = static_cast<int>(clip);
        ReelBurnInSettings &b = instruction->burnIn;
        b.burnTelemetryBar = record.burnTelemetryBar;
        b.burnGMeter = record.burnGMeter;
        b.burnHUD = record.burnHUD;
        b.burnEnergyBar = record.burnEnergyBar;
        b.burnZBounce = record.burnZBounce;
        b.burnTimestamp = record.burnTimestamp;
        b.hasAutopilotTier = record.hasAutopilotTier;
        b.eventStartUnixTime = record.eventStartUnixTime;
        b.telemetry = material.telemetry;
        b.telemetrySymbols = wide.symbols;
        b.speedUnit = wide.speedUnit;
        b.timestampMap = layout.timestampMaps[clip];
        b.plateCompStart = layout.starts[clip];
        b.speedFactor = layout.meanSpeeds[clip];
        b.sourceTimeOffset = layout.sourceOffsets[clip];
        b.mapBox = material.mapBox;
        b.mapFadeEdges = wide.mapFadeEdges;
        b.burnLogo = wide.burnLogo;
        b.logoImage = wide.logoImage;
        b.localeName = wide.localeName;
        b.timeZone = wide.timeZone;
        if (fade) {
            instruction->fadeOriginSeconds = fade->first;
            instruction->fadeTotalDuration = fade->second;
        } else {
            instruction->fadeOriginSeconds = instruction->startSeconds();
            instruction->fadeTotalDuration = instruction->endSeconds() - instruction->startSeconds();
        }
        list.push_back(std::move(instruction));
    }

    // The window's fade values as the instruction over the whole window would have them.
    static std::pair<double, double> windowFade(double from, double to)
    {
        // Uses add()'s zero pinning and timescale, so every piece gets the values an instruction
        // spanning the whole window would have.
        const double start = from <= 0 ? 0.0 : MediaTime::fromSeconds(from, 600).seconds();
        return {start, MediaTime::fromSeconds(to, 600).seconds() - start};
    }

    // One track per piece of a window, each piece with the whole window's fade.
    void addCut(size_t clip, double from, double to, int32_t own,
                CompilationCompositionInstruction::Mode (*make)(int32_t, QColor), QColor colour)
    {
        const auto fade = windowFade(from, to);
        // Each span's own track goes into the mode, so a piece set aside on the third track dips
        // from there while the rest dips the clip's track.
        for (const ReelTrackSpan &span : cutWindow(from, to, own, materials[clip].placements))
            add(clip, span.compStart, span.compEnd, make(span.trackID, colour), fade);
    }

    // A dissolve window cut where either clip switches track.
    void addDissolve(size_t clip, double from, double to, int32_t outOwn, int32_t inOwn)
    {
        const auto outgoing = cutWindow(from, to, outOwn, materials[clip - 1].placements);
        const auto incoming = cutWindow(from, to, inOwn, materials[clip].placements);
        // The set sorts the boundaries and drops exact duplicates; boundaries that are only nearly
        // equal are merged by the loop below.
        std::set<double> cuts = {from, to};
        for (const auto &s : outgoing)
            cuts.insert({s.compStart, s.compEnd});
        for (const auto &s : incoming)
            cuts.insert({s.compStart, s.compEnd});
        // Gives the track of the span covering t; where no span covers it, that side plays its own
        // track.
        const auto trackAt = [](const std::vector<ReelTrackSpan> &spans, double t, int32_t fallback) {
            for (const auto &s : spans)
                if (t >= s.compStart && t < s.compEnd)
                    return s.trackID;
            return fallback;
        };
        const auto fade = windowFade(from, to);
        std::vector<double> points(cuts.begin(), cuts.end());
        double pieceStart = points.front();
        for (size_t k = 1; k < points.size(); ++k) {
            // A point within kEpsilon of the piece start is skipped so no sliver piece is made,
            // but the last point is always used so the final piece reaches `to`. Example: points
            // 10, 10.0005, 11 give the single piece [10, 11].
            if (points[k] - pieceStart <= kEpsilon && k + 1 < points.size())
                continue;
            // Tracks are read at each piece's midpoint, away from the boundaries. Example:
            // outgoing spans [10, 10.4) own and [10.4, 11) on track 3, incoming all own, give
            // pieces [10, 10.4] and [10.4, 11], the second dissolving from track 3.
            const double mid = (pieceStart + points[k]) / 2;
            add(clip, pieceStart, points[k],
                CompilationCompositionInstruction::Mode::makeCrossDissolve(trackAt(outgoing, mid, outOwn),
                                                                           trackAt(incoming, mid, inOwn)),
                fade);
            pieceStart = points[k];
        }
    }
};

} // namespace

std::vector<ReelTrackSpan> cutWindow(double from, double to, int32_t own,
                                     std::vector<ReelTrackSpan> placements)
{
    // Sorting by start lets the cursor walk the window left to right; stable keeps equal starts in
    // their given order.
    std::stable_sort(
        placements.begin(), placements.end(),
        [](const ReelTrackSpan &a, const ReelTrackSpan &b) { return a.compStart < b.compStart; });
    std::vector<ReelTrackSpan> spans;
    double cursor = from;
    for (const ReelTrackSpan &placement : placements) {
        // A placement wholly before `from` gets b below a and adds nothing; one after `to`
        // collapses to the point `to`.
        const double a = std::min(std::max(placement.compStart, from), to);
        const double b = std::min(placement.compEnd, to);
        if (cursor + kEpsilon < a)
            spans.push_back({cursor, a, own});
        if (a + kEpsilon < b)
            spans.push_back({a, b, placement.trackID});
        cursor = std::max(cursor, b);
    }
    // Example: window [0, 10] with one placement {3, 5, track 3} gives [0, 3] own, [3, 5] on 3 and
    // [5, 10] own.
    if (cursor + kEpsilon < to)
        spans.push_back({cursor, to, own});
    else if (spans.empty())
        spans.push_back({from, to, own});
    // This also removes the fallback span when the window itself is 0.001 s or shorter, so such a
    // window yields no spans.
    std::erase_if(spans, [](const ReelTrackSpan &s) { return !(s.compStart + kEpsilon < s.compEnd); });
    return spans;
}

InstructionList build(const std::vector<CompilationClip> &clips, const ReelTimelineLayout &layout,
                      const std::vector<ReelClipMaterial> &materials, const ReelWideValues &wide,
                      int32_t trackA, int32_t trackB)
{
    using Mode = CompilationCompositionInstruction::Mode;
    Context context{clips, layout, materials, wide, {}};
    const size_t n = clips.size();
    // Clips alternate tracks by index (0 on trackA, 1 on trackB, 2 on trackA), so overlapping
    // neighbours are never on one track.
    const auto own = [&](size_t i) { return i % 2 == 0 ? trackA : trackB; };
    const auto &s = layout.starts;
    const auto &e = layout.ends;
    const auto &T = layout.overlaps;
    for (size_t i = 0; i < n; ++i) {
        // Opening.
        if (i == 0) {
            if (layout.introLength > kEpsilon)
                context.addCut(0, 0, layout.introLength, own(0), Mode::makeDipFadeIn, layout.introColour);
        } else if (T[i] > 0) {
            const ClipTransition transition = clips[i].transition;
            if (transition == ClipTransition::whiteFlash || transition == ClipTransition::blackFade) {
                const QColor colour =
                    transition == ClipTransition::whiteFlash ? QColor(255, 255, 255) : QColor(0, 0, 0);
                // Example: s[i] 20 with an overlap of 1 gives a middle of 20.5; the previous clip
                // dips out over [20, 20.5] and this clip dips in over [20.5, e[i-1]].
                const double middle = MediaTime::fromSeconds(s[i] + T[i] * 0.5, 600).seconds();
                context.addCut(i - 1, s[i], middle, own(i - 1), Mode::makeDipFadeOut, colour);
                context.addCut(i, middle, e[i - 1], own(i), Mode::makeDipFadeIn, colour);
            } else if (transition == ClipTransition::crossDissolve) {
                // The dissolve fills the whole overlap, from this clip's start to the previous
                // clip's end.
                context.addDissolve(i, s[i], e[i - 1], own(i - 1), own(i));
            }
        }
        // Body.
        const double candidate = i > 0 && T[i] > 0 ? e[i - 1] : s[i];
        const double bodyStart = i == 0 && candidate <= layout.introLength ? layout.introLength : candidate;
        // min keeps a negative outroLength from pushing the last body past e[n-1].
        const double bodyEnd = i + 1 < n ? s[i + 1] : std::min(e[n - 1] - layout.outroLength, e[n - 1]);
        if (bodyStart + kEpsilon < bodyEnd) {
            for (const ReelTrackSpan &span : cutWindow(bodyStart, bodyEnd, own(i), materials[i].placements))
                context.add(i, span.compStart, span.compEnd, Mode::makePassthrough(span.trackID));
        }
        // Outro.
        if (i + 1 == n && layout.outroLength > kEpsilon) {
            // The outro's fade is passed unrounded as (from, outroLength), so every piece fades
            // over the whole outro.
            const double from = e[n - 1] - layout.outroLength;
            for (const ReelTrackSpan &span : cutWindow(from, e[n - 1], own(i), materials[i].placements))
                context.add(i, span.compStart, span.compEnd,
                            Mode::makeDipFadeOut(span.trackID, layout.outroColour),
                            std::make_pair(from, layout.outroLength));
        }
    }
    return std::move(context.list);
}

} // namespace reelinstructions
