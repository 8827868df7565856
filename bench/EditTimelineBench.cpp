// The edit timeline's paint and input costs, offscreen, on a 1920-point strip:
//   - full paint: 200 segments with thumbnails, voice-over and sound-effect lanes with
//     waveforms, and a 20-minute music waveform (goal: 4 ms or less per paint); Arg 3 gives the
//     song what a user's mix has: an envelope of 12 keyframes and ducking under the 12 voice-overs,
//     drawn from the envelope the viewer hands the lane (a point every 0.2 s and every break);
//   - pointer move to repaint during a cut drag: the move event, the owner's cut move handed back
//     as new inputs, and the repaint of the strip (goal: under 16 ms);
//   - GUI-thread time per second while playing: 20 playhead updates a second as the viewer sends
//     them (the playhead alone), each with the repaint it asks for (goal: under 5 % of one core).
// The machine's load shows in these figures; run it alone for numbers to compare.

#include "WidgetBenchMain.h"
#include "platform/drawing/Fonts.h"
#include "ui/timeline/EditTimeline.h"
#include "ui/timeline/TimelineLaneRows.h"
#include "viewer/AudioLaneEdits.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include <ctime>

namespace
{

const char *const kCameras[] = {"Front",          "Rear",        "Left Repeater",
                                "Right Repeater", "Left Pillar", "Right Pillar"};

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

AudioWaveformData benchWaveform(double seconds)
{
    AudioWaveformData w;
    w.duration = seconds;
    w.bucketSeconds = std::max(0.05, seconds / 20000);
    w.peaks.resize(size_t(std::min(20000.0, std::ceil(seconds / w.bucketSeconds))));
    for (size_t i = 0; i < w.peaks.size(); ++i)
        w.peaks[i] = float(0.5 + 0.45 * std::sin(double(i) * 0.07) * std::sin(double(i) * 0.0031));
    return w;
}

TimelineInputs benchInputs()
{
    TimelineInputs in;
    const double segmentSeconds = 6; // 200 segments: 20 minutes
    for (int i = 0; i < 200; ++i) {
        EditSegment s;
        s.id = QUuid::createUuid();
        s.startTime = MediaTime::fromSeconds(i * segmentSeconds, 600);
        s.endTime = MediaTime::fromSeconds((i + 1) * segmentSeconds, 600);
        s.cameraLabel = QString::fromLatin1(kCameras[i % 6]);
        s.speed = i % 7 == 3 ? 2.0f : 1.0f;
        in.segments.push_back(s);
    }
    double total = 0;
    for (const EditSegment &s : in.segments)
        total += s.timelineLength(MediaTime::fromSeconds(1200, 600));
    in.duration = MediaTime::fromSeconds(total, 600);
    in.sourceDuration = MediaTime::fromSeconds(1200, 600);
    in.currentTime = MediaTime::fromSeconds(300, 600);
    in.frameRate = 36;
    in.exportInPoint = MediaTime::fromSeconds(100, 600);
    in.exportOutPoint = MediaTime::fromSeconds(900, 600);
    for (int m = 1; m < 20; ++m)
        in.minuteBoundaryTLTimes.push_back(m * 60.0);
    for (int i = 0; i < 12; ++i) {
        AudioSegment clip;
        clip.id = QUuid::createUuid();
        clip.startOffset = 30 + i * 90;
        clip.duration = 20;
        in.voiceSegments.push_back(clip);
        in.voiceWaveforms[clip.id] = benchWaveform(25);
        clip.id = QUuid::createUuid();
        clip.startOffset = 60 + i * 90;
        clip.duration = 4;
        in.sfxSegments.push_back(clip);
        in.sfxWaveforms[clip.id] = benchWaveform(4);
    }
    in.musicURL = QStringLiteral("/music/track.m4a");
    in.musicWaveform = benchWaveform(1200);
    return in;
}

// The song with 12 volume keyframes and ducking under the voice-overs, and the envelope the
// viewer derives from them for the lane, as ViewerView's section does.
void addMusicEnvelope(TimelineInputs &in)
{
    AudioMixSettings a;
    a.musicVolume = in.musicVolume;
    a.musicFadeIn = 2;
    a.musicFadeOut = 3;
    a.musicDuckingEnabled = true;
    a.musicDuckReduction = 0.6;
    a.musicDuckFade = 0.7;
    a.voiceSegments = in.voiceSegments;
    for (int k = 0; k < 12; ++k) {
        MusicVolumeKeyframe key;
        key.id = QUuid::createUuid();
        key.time = 45 + k * 95;
        key.volume = k % 2 ? 0.9 : 0.4;
        a.musicKeyframes.push_back(key);
    }
    in.musicKeyframes = a.musicKeyframes;
    in.musicDuckingEnabled = true;
    in.musicDuckReduction = a.musicDuckReduction;
    in.musicDuckFade = a.musicDuckFade;
    in.musicFadeIn = a.musicFadeIn;
    in.musicFadeOut = a.musicFadeOut;
    const double end = std::min(in.musicWaveform->duration, in.duration.seconds());
    for (const AudioLaneEdits::EnvelopePoint &point : AudioLaneEdits::musicEnvelope(a, 0, end, 0.2))
        in.musicEnvelope.emplace_back(point.time, point.level);
}

struct BenchStrip {
    EditTimeline timeline;
    QImage thumbnail{160, 90, QImage::Format_ARGB32_Premultiplied};
    QImage canvas;

    BenchStrip()
    {
        thumbnail.fill(QColor(70, 90, 110));
        TimelineCallbacks cb;
        cb.thumbnailProvider = [this](const EditSegment &) { return std::optional<QImage>(thumbnail); };
        cb.onTrimBoundary = [this](int cut, const MediaTime &t) {
            TimelineInputs in = timeline.inputs();
            in.segments[size_t(cut) - 1].endTime = t;
            in.segments[size_t(cut)].startTime = t;
            timeline.setInputs(in);
        };
        timeline.setCallbacks(std::move(cb));
        timeline.setLaneRows(makeTimelineLaneRows());
        timeline.setInputs(benchInputs());
        timeline.resize(1920, timeline.height());
        canvas = QImage(timeline.size(), QImage::Format_ARGB32_Premultiplied);
    }
    void paint()
    {
        canvas.fill(Qt::black);
        QPainter p(&canvas);
        timeline.renderStrip(p);
    }
};

void BM_FullStripPaint1920(benchmark::State &state)
{
    BenchStrip strip;
    if (state.range(0) == 1)
        strip.timeline.setLaneRows({});
    if (state.range(0) == 2)
        strip.timeline.setCallbacks({});
    if (state.range(0) == 3) {
        TimelineInputs in = strip.timeline.inputs();
        addMusicEnvelope(in);
        strip.timeline.setInputs(in);
    }
    strip.paint(); // the tile cache filled once, as after the first paint on screen
    double cpu = 0;
    for (auto _ : state) {
        const double before = threadCpuSeconds();
        strip.paint();
        cpu += threadCpuSeconds() - before;
    }
    state.counters["guiThreadMs"] = 1000 * cpu / std::max<double>(double(state.iterations()), 1);
}
BENCHMARK(BM_FullStripPaint1920)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_CutDragMoveToRepaint(benchmark::State &state)
{
    BenchStrip strip;
    EditTimeline &t = strip.timeline;
    const double y = t.trackRect().center().y();
    const double cutX = t.mapping().xPosition(t.mapping().timelineRange(size_t(100)).first, t.width());
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(cutX, y), QPointF(cutX, y), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&t, &press);
    strip.paint();
    int step = 0;
    for (auto _ : state) {
        const double x = cutX + (step++ % 2 ? 3 : -3);
        QMouseEvent move(QEvent::MouseMove, QPointF(x, y), QPointF(x, y), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&t, &move);
        strip.paint();
    }
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(cutX, y), QPointF(cutX, y), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&t, &release);
}
BENCHMARK(BM_CutDragMoveToRepaint)->Unit(benchmark::kMillisecond);

void BM_PlayingGuiShareOfOneCore(benchmark::State &state)
{
    BenchStrip strip;
    strip.timeline.show();
    QApplication::processEvents();
    TimelineInputs in = strip.timeline.inputs();
    double used = 0, seconds = 0;
    for (auto _ : state) {
        const double before = threadCpuSeconds();
        for (int tick = 0; tick < 20; ++tick) { // one second of playback at the 0.05 s reports
            in.currentTime = MediaTime::fromSeconds(in.currentTime.seconds() + 0.05, 600);
            strip.timeline.setCurrentTime(in.currentTime);
            QApplication::processEvents(); // the repaint the update asked for
        }
        used += threadCpuSeconds() - before;
        seconds += 1;
    }
    state.counters["percentOfOneCore"] = 100 * used / std::max(seconds, 1.0);
}
BENCHMARK(BM_PlayingGuiShareOfOneCore)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char **argv)
{
    return widgetBenchmarkMain(argc, argv);
}
