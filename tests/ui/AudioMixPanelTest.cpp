// The audio mix panel: its texts, its meter's layout, and its states and actions against a
// real view model and scripted services.
#include "ui/audio/AudioMixPanelView.h"
#include "ui/audio/AudioPanelServices.h"
#include "ui/audio/AudioPanelText.h"
#include "ui/audio/AudioSegmentRow.h"
#include "ui/audio/VUMeterView.h"
#include "viewer/ViewerTestBed.h"

#include <QCheckBox>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSlider>
#include <QStyle>
#include <QTimeZone>

#include <QToolButton>
#include <cmath>

namespace audio_mix_panel_test
{

namespace
{
// Linearises each 0–255 channel and weights the results. White gives 1 and black gives 0, because
// the three weights add up to 1.
double luminance(QRgb c)
{
    // Dark values use the straight segment. For example, v = 10 gives x ≈ 0.0392, which falls
    // below the cut-off and becomes x / 12.92 ≈ 0.0030. Brighter values take the power curve.
    auto channel = [](int v) {
        const double x = v / 255.0;
        return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

// The contrast of the text drawn in `area` of `image` against the area's most common colour (its
// background): the ratio of the two luminances as text legibility measures it (1 to 21).
double textContrast(const QImage &image, const QRect &area)
{
    // Counts pixels by colour over the inclusive rectangle. The area must lie inside the image.
    // Alpha is forced opaque so a colour is not split by transparency.
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000];
    // The most frequent colour is taken as the background. On a tie, the winner depends on QHash's
    // iteration order.
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    const double b = luminance(background);
    // Starting at 1 means an area of a single colour scores 1. White against black scores (1 +
    // 0.05) / (0 + 0.05) = 21.
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double t = luminance(it.key());
        // The highest ratio of any colour against the background is kept. Faint antialiased edge
        // pixels therefore never lower the score set by the solid parts of the glyphs.
        best = std::max(best, (std::max(t, b) + 0.05) / (std::min(t, b) + 0.05));
    }
    return best;
}

// Logs each call the panel makes as a string in `calls` and returns whatever the test put in file,
// files, level and range. chooseMusicFile also writes the URL into the model, which lets the
// panel's music section follow.
struct ScriptedServices : AudioPanelServices {
    ViewerViewModel *model = nullptr;
    std::optional<QString> file;
    QStringList files;
    QStringList calls;
    // Stays −1 until importSoundEffects is called.
    double importAt = -1;
    std::vector<std::pair<QString, double>> previews;
    std::optional<std::pair<double, double>> level;
    std::optional<QString> range;
    std::optional<QString> chooseAudioFile(const QString &title) override
    {
        calls << "choose:" + title;
        return file;
    }
    QStringList chooseAudioFiles(const QString &title) override
    {
        calls << "chooseMany:" + title;
        return files;
    }
    void chooseMusicFile(const QString &f) override
    {
        calls << "song:" + f;
        if (model)
            model->audioMix().setMusicURL(QUrl::fromLocalFile(f));
    }
    void requestVoiceRecording() override { calls << "record"; }
    void stopRecording() override { calls << "stop"; }
    void importVoiceOver(const QString &f) override { calls << "importVoice:" + f; }
    void importSoundEffects(const QStringList &f, double at) override
    {
        calls << "importSfx:" + f.join(',');
        importAt = at;
    }
    void normalizeVoiceSegment(const AudioSegment &, double target) override
    {
        calls << QString("norm:%1").arg(target);
    }
    void normalizeAllVoiceSegments(double target) override { calls << QString("normAll:%1").arg(target); }
    std::optional<std::pair<double, double>> segmentLevel(const AudioSegment &) const override
    {
        return level;
    }
    std::optional<QString> musicRangeLabel() const override { return range; }
    void openMicrophonePrivacySettings() override { calls << "privacy"; }
    int startPreview(const QString &path, double volume) override
    {
        previews.push_back({path, volume});
        // Returns 0 for a path ending in "missing.m4a". Any other path gets the number of previews
        // started so far (1, 2, …), so each handle is distinct and nonzero.
        return path.endsWith("missing.m4a") ? 0 : int(previews.size());
    }
    void stopPreview(int p) override { calls << QString("stopPreview:%1").arg(p); }
};

class AudioMixPanel : public ViewerTestBed
{
  protected:
    void SetUp() override
    {
        ViewerTestBed::SetUp();
        // The edit segments are saved for the folder before open(), so the model opened next reads
        // them.
        EditSegmentStore(defaults, sidecar).save({fx::seg(0, std::nullopt)}, folder);
        model = open(sources({"Front"}, 1));
        services.model = model.get();
        // Records each bool the panel passes to its callback, in order, so tests can check how
        // often it was called and with what.
        panel =
            std::make_unique<AudioMixPanelView>(*model, services, [this](bool v) { presented.push_back(v); });
        panel->resize(1200, 300);
        panel->show();
        // Lets layout and show events run, so the visibility checks see the panel as shown.
        settle();
    }
    // Each call gets a new id and a 2 s duration. The path can be relative to the event folder or
    // absolute.
    static AudioSegment segment(const QString &path, double start)
    {
        AudioSegment s;
        s.id = QUuid::createUuid();
        s.relativePath = path;
        s.startOffset = start;
        s.duration = 2;
        return s;
    }
    ScriptedServices services;
    std::unique_ptr<ViewerViewModel> model;
    std::unique_ptr<AudioMixPanelView> panel;
    std::vector<bool> presented;
};
} // namespace

TEST(AudioPanelText, Table)
{
    using namespace AudioPanelText;
    EXPECT_EQ(percent(0.8), "80%");
    // Rounded half up: 0.125 becomes 13%.
    EXPECT_EQ(percent(0.125), "13%");
    // Shows the level that remains: a reduction of 0.8 leaves 20%.
    EXPECT_EQ(duckTo(0.8, 0.75), "Duck to 20%");
    EXPECT_EQ(duckFade(0.7), "Fade 0.7s");
    EXPECT_EQ(duckFade(2.0), "Fade 2.0s");
    // Level maps linearly onto a 50 dB span: 1.0 gives +0, 0.5 gives −25, and 0.0011 gives −49.9,
    // shown as −50. A level of 0.001 is already shown as minus infinity.
    EXPECT_EQ(meterLevel(0.001f), QString::fromUtf8("\u2212\u221E"));
    EXPECT_EQ(meterLevel(0.0011f), "-50 dB");
    EXPECT_EQ(meterLevel(1.0f), "+0 dB");
    EXPECT_EQ(meterLevel(0.5f), "-25 dB");
    // Tenths are cut, not rounded: 75.36 becomes 1:15.3.
    EXPECT_EQ(recordingElapsed(5.5), "0:05.5");
    EXPECT_EQ(recordingElapsed(61.95), "1:01.9");
    EXPECT_EQ(recordingElapsed(75.36), "1:15.3");
    EXPECT_EQ(fileName("voiceovers/voice_001.m4a"), "voice_001.m4a");
    EXPECT_EQ(fileName("/abs/x.wav"), "x.wav");
    // Hundredths are rounded and carry into the minutes: 59.999 becomes 1:00.00. Negative times
    // show as zero.
    EXPECT_EQ(startText(75.456), "1:15.46");
    EXPECT_EQ(startText(5.5), "0:05.50");
    EXPECT_EQ(startText(-3), "0:00.00");
    EXPECT_EQ(startText(59.999), "1:00.00") << "never 0:60.00";
    // The short text rounds to whole dB. The help text keeps one decimal, so a peak of −3.96 shows
    // as −4.0.
    EXPECT_EQ(loudness(-23.4), "-23 dB");
    EXPECT_EQ(loudnessHelp(-23.4, -3.96), "Loudness -23.4 dBFS, peak -4.0 dBFS");
    // While recording, the recording text is shown whatever the muted argument holds.
    EXPECT_EQ(musicMuteHelp(true, false),
              "Music is muted while recording the voice-over (kept out of the take).");
    EXPECT_EQ(musicMuteHelp(false, true), "Unmute music");
    EXPECT_EQ(musicMuteHelp(false, false), "Mute music");
}

TEST(VUMeterViewLayout, BarAndPeakMarker)
{
    // A horizontal bar grows from the left: level 0.6 of 100 px gives 60 px at full height.
    const QRectF bar = VUMeterView::barRect(QSizeF(100, 8), 0.6f, false);
    EXPECT_NEAR(bar.width(), 60, 1e-4);
    EXPECT_EQ(bar.topLeft(), QPointF(0, 0));
    EXPECT_EQ(bar.height(), 8);
    EXPECT_EQ(VUMeterView::barRect(QSizeF(100, 8), 0.0f, false).width(), 0.0);
    // A vertical bar grows from the bottom: level 0.5 of 70 px fills y from 35 to 70.
    EXPECT_EQ(VUMeterView::barRect(QSizeF(8, 70), 0.5f, true), QRectF(0, 35, 8, 35));
    // No peak marker at 0.02, but one at 0.03.
    EXPECT_FALSE(VUMeterView::peakRect(QSizeF(100, 8), 0.02f, false));
    ASSERT_TRUE(VUMeterView::peakRect(QSizeF(100, 8), 0.03f, false));
    EXPECT_EQ(VUMeterView::peakRect(QSizeF(100, 8), 0.5f, false)->center().x(), 50.0);
    // At full level the marker is centred at y = 1, not on the edge at 0, so it stays inside the
    // meter.
    EXPECT_EQ(VUMeterView::peakRect(QSizeF(8, 70), 1.0f, true)->center().y(), 1.0) << "not 0";
}

TEST_F(AudioMixPanel, MusicSectionFollowsTheSongAndTheDucking)
{
    EXPECT_TRUE(panel->musicPlaceholder()->isVisible());
    EXPECT_EQ(panel->songButton()->text(), QString::fromUtf8("Choose\u2026"));
    EXPECT_FALSE(panel->removeSongButton()->isVisible());
    EXPECT_FALSE(panel->duckCheckBox()->isVisible());

    // Cancelled panel: nothing changes, the panel stays shown.
    panel->chooseSong();
    settle();
    EXPECT_TRUE(model->audioSettings().musicURL.isEmpty());
    // The callback received a single true and no false.
    EXPECT_EQ(presented, std::vector<bool>{true});

    services.file = "/music/Long Song Name.m4a";
    services.range = "0:02 – 1:10";
    panel->chooseSong();
    settle();
    EXPECT_EQ(model->audioSettings().musicURL, QUrl::fromLocalFile("/music/Long Song Name.m4a"));
    EXPECT_TRUE(services.calls.contains("song:/music/Long Song Name.m4a"));
    EXPECT_EQ(panel->songButton()->text(), "Long Song Name.m4a");
    EXPECT_TRUE(panel->removeSongButton()->isVisible());
    EXPECT_EQ(panel->musicVolumeText()->text(), "80%");
    EXPECT_TRUE(panel->rangeText()->isVisible());
    // Ducking stays disabled until there is a voice segment to duck under.
    EXPECT_FALSE(panel->duckCheckBox()->isEnabled()) << "no voice-overs";
    EXPECT_FALSE(panel->duckSettings()->isVisible());

    model->audioMix().setVoiceSegments({segment("voiceovers/voice_001.m4a", 1)});
    // The panel follows the model change without settle(), so its update happens synchronously.
    EXPECT_TRUE(panel->duckCheckBox()->isEnabled());
    panel->duckCheckBox()->click();
    EXPECT_TRUE(model->audioSettings().musicDuckingEnabled);
    EXPECT_TRUE(panel->duckSettings()->isVisible());
    EXPECT_EQ(panel->duckText()->text(), "Duck to 20%");
    EXPECT_EQ(panel->fadeText()->text(), "Fade 0.7s");
    panel->duckSlider()->setValue(500);
    // The slider runs in thousandths: 500 becomes a reduction of 0.5.
    EXPECT_DOUBLE_EQ(model->audioSettings().musicDuckReduction, 0.5);

    // Recording: the mute shows the recording's help whatever the switch holds.
    model->audioState().setIsRecording(true);
    EXPECT_EQ(panel->musicMuteButton()->toolTip(),
              "Music is muted while recording the voice-over (kept out of the take).");
    panel->musicMuteButton()->click();
    EXPECT_TRUE(model->audioMix().musicMuted());

    EXPECT_FALSE(panel->clearKeyframesButton()->isVisible());
    model->audioMix().setMusicKeyframes({{QUuid::createUuid(), 1, 0.5}});
    EXPECT_TRUE(panel->clearKeyframesButton()->isVisible());
    panel->clearKeyframesButton()->click();
    EXPECT_TRUE(model->audioSettings().musicKeyframes.empty());

    panel->removeSongButton()->click();
    EXPECT_TRUE(model->audioSettings().musicURL.isEmpty());
    EXPECT_TRUE(panel->musicPlaceholder()->isVisible());

    // 0.5 gives −25 dB, matching meterLevel in the text table.
    model->audioState().setVUMeter(0.5f, 0.6f);
    EXPECT_EQ(panel->meterText()->text(), "-25 dB");
    EXPECT_FLOAT_EQ(panel->meter()->peak(), 0.6f);
}

TEST_F(AudioMixPanel, VoiceSectionStatesErrorsAndRows)
{
    EXPECT_FALSE(panel->normalizeAllButton()->isVisible());
    EXPECT_FALSE(panel->voiceMuteButton()->isVisible());
    EXPECT_EQ(panel->voicePlaceholder()->text(), "Press Record, or Import an existing audio file.");
    // The record button asks the services to record.
    panel->recordButton()->click();
    EXPECT_EQ(services.calls.last(), "record");

    model->audioState().setIsRecording(true);
    model->audioState().setRecordingElapsed(61.95);
    EXPECT_EQ(panel->voicePlaceholder()->text(), QString::fromUtf8("Recording\u2026"));
    // While recording, the button text starts with the elapsed time, cut to tenths, and a second
    // press calls stop instead of record.
    EXPECT_TRUE(panel->recordButton()->text().startsWith("1:01.9"));
    EXPECT_FALSE(panel->importVoiceButton()->isEnabled());
    EXPECT_EQ(panel->importVoiceButton()->toolTip(), "Stop recording before importing a file.");
    panel->recordButton()->click();
    EXPECT_EQ(services.calls.last(), "stop");
    model->audioState().setIsRecording(false);

    // The privacy link appears only for the denial message. The plain "unavailable" error hides
    // it.
    model->audioState().setRecordingError(QStringLiteral(
        "Microphone access denied. Enable it in System Settings \u2192 Privacy \u2192 Microphone."));
    EXPECT_TRUE(panel->recordingErrorText()->isVisible());
    EXPECT_TRUE(panel->privacyLink()->isVisible());
    model->audioState().setRecordingError(QStringLiteral("Microphone access unavailable."));
    EXPECT_FALSE(panel->privacyLink()->isVisible());
    model->audioState().setNormalizeError(QStringLiteral("No audio track."));
    model->audioState().setImportVoiceError(QStringLiteral("Cannot read that audio."));
    EXPECT_TRUE(panel->normalizeErrorText()->isVisible());
    EXPECT_TRUE(panel->importVoiceErrorText()->isVisible());

    // Segment a starts at 0.005 s, below the 0.01 s limit, so its earlier button is disabled.
    // Segment b has an absolute path.
    const AudioSegment a = segment("voiceovers/voice_001.m4a", 0.005), b = segment("/abs/take.m4a", 3);
    model->audioMix().setVoiceSegments({a, b});
    ASSERT_EQ(panel->voiceRows().size(), 2);
    EXPECT_TRUE(panel->normalizeAllButton()->isVisible());
    AudioSegmentRow *row = panel->voiceRows()[0];
    EXPECT_FALSE(row->earlierButton()->isEnabled()) << "start below 0.01";
    EXPECT_TRUE(row->laterButton()->isEnabled());
    // services.level is unset, so no loudness is known and the level label is hidden.
    EXPECT_FALSE(row->levelLabel()->isVisibleTo(row)) << "no level known";

    // Busy normalising: the row and "Norm all" show the ellipsis and are disabled.
    model->audioState().setNormalizingSegmentIDs({a.id});
    EXPECT_EQ(row->normButton()->text(), QString::fromUtf8("\u2026"));
    EXPECT_FALSE(row->normButton()->isEnabled());
    EXPECT_EQ(panel->voiceRows()[1]->normButton()->text(), "Norm");
    EXPECT_FALSE(panel->normalizeAllButton()->isEnabled());
    model->audioState().setNormalizingSegmentIDs({});

    // Preview: lane volume × segment volume, the mute switch ignored; a second press stops it.
    model->audioMix().set(&AudioMixSettings::voiceVolume, 0.5);
    model->audioClips().setVoiceSegmentVolume(a.id, 0.8);
    model->audioMix().setVoiceMuted(true);
    row = panel->voiceRows()[0];
    row->togglePreview();
    ASSERT_EQ(services.previews.size(), 1u);
    EXPECT_EQ(services.previews[0].first, QDir(folder).filePath("voiceovers/voice_001.m4a"));
    EXPECT_NEAR(services.previews[0].second, 0.4, 1e-12);
    EXPECT_TRUE(row->isPreviewing());
    model->audioClips().nudgeVoiceSegment(a.id, 0.1); // the row keeps its preview while its segment changes
    EXPECT_EQ(panel->voiceRows()[0], row);
    EXPECT_TRUE(row->isPreviewing());
    row->togglePreview();
    EXPECT_FALSE(row->isPreviewing());
    panel->voiceRows()[1]->togglePreview();
    EXPECT_EQ(services.previews.back().first, "/abs/take.m4a");

    // Nudges and delete go through the model.
    panel->voiceRows()[1]->earlierButton()->click();
    EXPECT_NEAR(model->audioSettings().voiceSegments[1].startOffset, 2.9, 1e-12);
    panel->voiceRows()[1]->deleteButton()->click();
    EXPECT_EQ(panel->voiceRows().size(), 1);
    // Deleting b keeps a's row as the same object, so its preview state survives.
    EXPECT_EQ(panel->voiceRows()[0], row);
}

TEST_F(AudioMixPanel, VoiceOverAndEffectRowsShowTheirStartAlikeAndWholeNamesThatFit)
{
    // The voice-over row shows the time since the timeline's start as the effect row does, not a
    // timecode or the time of day.
    panel->resize(1280, 300);
    model->audioMix().setVoiceSegments({segment("voiceovers/voice.wav", 20.03)});
    model->audioMix().setSfxSegments({segment("sfx/whoosh.wav", 20.03)});
    settle();
    ASSERT_EQ(panel->voiceRows().size(), 1);
    ASSERT_EQ(panel->sfxRows().size(), 1);
    AudioSegmentRow *voice = panel->voiceRows()[0];
    AudioSegmentRow *sfx = panel->sfxRows()[0];
    // Both rows show time from the start of the timeline: 20.03 s becomes 0:20.03.
    EXPECT_EQ(sfx->startLabel()->text(), "0:20.03");
    EXPECT_EQ(voice->startLabel()->text(), "0:20.03");

    // A name is shown whole while the list has room for it, with a loudness known too: a row of
    // the least width would have cut it.
    services.level = std::make_pair(-23.4, -3.9);
    const QString take = QStringLiteral("voiceover_take_01.wav");
    model->audioMix().setVoiceSegments({segment("voiceovers/" + take, 20.03)});
    settle();
    voice = panel->voiceRows()[0];
    ASSERT_TRUE(voice->levelLabel()->isVisible());
    EXPECT_EQ(voice->shownName(), take)
        << voice->nameLabel()->width() << " px of a " << voice->width() << " px row";
    EXPECT_EQ(sfx->shownName(), "whoosh.wav");
    // Two of them side by side, as long as both fit.
    model->audioMix().setVoiceSegments(
        {segment("voiceovers/" + take, 20.03), segment("voiceovers/voice.wav", 30)});
    settle();
    ASSERT_EQ(panel->voiceRows().size(), 2);
    EXPECT_EQ(panel->voiceRows()[0]->shownName(), take);
    EXPECT_EQ(panel->voiceRows()[1]->shownName(), "voice.wav");
    // A name longer than the room is cut in the middle, never lost.
    const QString longName = QString(120, QLatin1Char('n')) + ".wav";
    model->audioMix().setVoiceSegments({segment("voiceovers/" + longName, 1)});
    settle();
    voice = panel->voiceRows()[0];
    EXPECT_NE(voice->shownName(), longName);
    EXPECT_TRUE(voice->shownName().endsWith("wav"))
        << voice->shownName().toStdString() << " in " << voice->nameLabel()->width() << " px";
    EXPECT_TRUE(voice->shownName().contains(QChar(0x2026)));
}

TEST_F(AudioMixPanel, DuckUnderVoiceIsReadableOnThePanel)
{
    // Inside a window that styles its background with a style sheet, as the viewer's window does.
    QWidget window;
    window.setObjectName(QStringLiteral("styledWindow"));
    window.setStyleSheet(QStringLiteral("#styledWindow { background: #1e1e1e; }"));
    panel.reset();
    panel = std::make_unique<AudioMixPanelView>(
        *model, services, [](bool) {}, &window);
    // Declared after the window, the guard runs first and resets the panel while the window still
    // exists. The panel is therefore not deleted both by the window and by the fixture's
    // unique_ptr.
    const auto beforeTheWindow = qScopeGuard([this] { panel.reset(); });
    window.resize(1280, 300);
    panel->resize(1280, 300);
    window.show();
    settle();
    services.file = "/music/song.m4a";
    panel->chooseSong();
    model->audioMix().setVoiceSegments({segment("voiceovers/voice.wav", 1)});
    settle();
    QCheckBox *duck = panel->duckCheckBox();
    ASSERT_TRUE(duck->isVisible());
    ASSERT_TRUE(duck->isEnabled());
    const QImage shot = panel->grab().toImage();
    // The label's text, right of the box it is checked in.
    const QRect whole(duck->mapTo(panel.get(), QPoint(0, 0)), duck->size());
    // The text area starts 2 px past the check indicator's width, so the box itself is not
    // sampled.
    const int textLeft =
        whole.left() + duck->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, duck) + 2;
    const QRect text(QPoint(textLeft, whole.top()), whole.bottomRight());
    EXPECT_GE(textContrast(shot, text), 4.5) << "the label's text against the panel";
    // Disabled (no voice-over to duck under), it is dimmed but still there to read.
    model->audioMix().setVoiceSegments({});
    settle();
    ASSERT_FALSE(duck->isEnabled());
    EXPECT_GE(textContrast(panel->grab().toImage(), text), 2.0);
}

TEST_F(AudioMixPanel, EffectSectionImportsAtThePlayheadAndMutes)
{
    EXPECT_FALSE(panel->sfxVolumeText()->isVisible());
    EXPECT_FALSE(panel->sfxList()->isVisibleTo(panel.get()));
    // services.files is empty, so the file chooser is called but nothing is imported.
    panel->chooseSoundEffectFiles();
    settle();
    EXPECT_EQ(services.calls.last(), "chooseMany:Import Sound Effects");
    EXPECT_EQ(presented, std::vector<bool>{true});

    services.files = {"/a.wav", "/b.wav"};
    model->seek(fx::t(10));
    panel->chooseSoundEffectFiles();
    EXPECT_EQ(services.calls.last(), "importSfx:/a.wav,/b.wav");
    // The effects are placed at the playhead, which was moved to 10 s.
    EXPECT_DOUBLE_EQ(services.importAt, 10);

    model->audioMix().setSfxSegments({segment("sfx/whoosh.wav", -1)});
    // The volume text appears once an effect segment exists. A start of −1 is shown as 0:00.00.
    EXPECT_EQ(panel->sfxVolumeText()->text(), "100%");
    ASSERT_EQ(panel->sfxRows().size(), 1);
    EXPECT_EQ(panel->sfxRows()[0]->startLabel()->text(), "0:00.00");
    panel->sfxMuteButton()->click();
    EXPECT_TRUE(model->audioMix().sfxMuted());
    EXPECT_EQ(panel->sfxMuteButton()->toolTip(), "Unmute sound effects");
    model->audioState().setImportSFXError(QStringLiteral("Cannot read that audio."));
    EXPECT_TRUE(panel->importSfxErrorText()->isVisible());
}

} // namespace audio_mix_panel_test
