/*
 * Shared fixture for the viewer-model tests. SetUp creates the event folder and starts counting
 * UserDefaults changes per key. sources() builds ViewerSources by hand, environment() routes the
 * model's player factory to FakeCameraPlayer on the virtual clock, and open() builds a model from
 * both and settles its queued calls. Tests then move time with wait(), which advances the manual
 * scheduler before settling, so debounced work runs only when a test asks for it.
 */
#pragma once

#include "EditFixtures.h"

#include "model/CameraLabels.h"
#include "model/EventSidecarStore.h"
#include "platform/AppPools.h"
#include "platform/UserDefaults.h"
#include "viewer/ViewerViewModel.h"
#include "viewer/media/FakeCameraPlayer.h"
#include "viewer/media/VirtualClock.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>

// An event folder in a temporary tree, user defaults and a sidecar cache of its own, virtual
// time for the debounces and the fake players, and sources made by hand: every camera named
// gets a composition of `minutes` minutes of 60 s (no files are read).
class ViewerTestBed : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        folder = root.filePath("SavedClips/2024-05-01_12-30-45");
        ASSERT_TRUE(QDir().mkpath(folder));
        // Each change notification adds one to its key's count, so a test can check how many times
        // a setting was written and not just its final value.
        QObject::connect(&defaults, &UserDefaults::changed, [this](const QString &key) { writes[key] += 1; });
    }

    // The defaults give two cameras over three minutes with no frame rates.
    ViewerSources sources(const QStringList &cameras = {"Front", "Rear"}, int minutes = 3,
                          std::map<QString, float> rates = {}) const
    {
        ViewerSources s;
        s.folder = folder;
        for (int m = 0; m < minutes; ++m) {
            // Minute m gets key "2024-05-01_12-" plus 30+m, so three minutes give the keys ending
            // 30, 31 and 32.
            const QString key = QStringLiteral("2024-05-01_12-%1").arg(30 + m);
            s.cameraSources.availableMinuteKeys.append(key);
            s.minuteDurations[key] = fx::t(60);
            // Boundaries lie only between minutes: three minutes give 60 and 120, not 0 or 180.
            if (m > 0)
                s.minuteBoundarySourceTimes.push_back(60.0 * m);
        }
        // Every known label gets empty sequences first, so labels missing from `cameras` are
        // present but empty rather than absent.
        for (const QString &label : CameraLabels::all()) {
            s.cameraSources.sequences[label] = {};
            s.cameraSources.paddedSequences[label] = {};
        }
        for (const QString &camera : cameras) {
            CompositionLayout::Builder b;
            for (int m = 0; m < minutes; ++m) {
                // For example "m0-Front.mp4"; the paths are never created, since the fake players
                // use only the composition.
                const QString file = folder + QStringLiteral("/m%1-%2.mp4").arg(m).arg(camera);
                s.cameraSources.sequences[camera].append(file);
                s.cameraSources.paddedSequences[camera].push_back(
                    {file, s.cameraSources.availableMinuteKeys[m]});
                b.appendEmpty(fx::t(60)); // what a player needs: the length
            }
            s.compositions[camera] = b.build();
        }
        // The longest camera is minutes × 60 s, so the default three minutes give 180 s.
        s.longestCameraDuration = fx::t(60.0 * minutes);
        s.frameRates = std::move(rates);
        return s;
    }

    ViewerViewModel::Environment environment()
    {
        return ViewerViewModel::Environment{
            defaults,
            sidecar,
            scheduler,
            AppPools::current(),
            [this](const QString &label, std::shared_ptr<const CompositionLayout> layout) {
                // The returned unique_ptr hands the player away; `players` keeps only a non-owning
                // pointer under its label.
                auto p = std::make_unique<FakeCameraPlayer>(&clock, layout, FakeCameraPlayer::Options{});
                players[label] = p.get();
                return std::unique_ptr<ICameraPlayer>(std::move(p));
            },
            nullptr,
            {}};
    }

    std::unique_ptr<ViewerViewModel> open(const ViewerSources &s)
    {
        // Drops the pointers left by an earlier model before the new model's factory fills the map
        // again.
        players.clear();
        auto model = std::make_unique<ViewerViewModel>(s, environment());
        settle();
        return model;
    }
    std::unique_ptr<ViewerViewModel> open() { return open(sources()); }

    // Lets queued calls (player readiness, handed-back results) arrive.
    static void settle()
    {
        // Several passes, so calls queued while an earlier call is handled also get delivered.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    // Virtual time for the debounced saves.
    void wait(double seconds)
    {
        // Advancing first fires the scheduled work; settling then delivers the calls that work
        // queued.
        scheduler.advance(seconds);
        settle();
    }

    QTemporaryDir root;
    QString folder;
    UserDefaults defaults{root.filePath("defaults.json")};
    EventSidecarStore sidecar;
    ManualScheduler scheduler;
    VirtualClock clock;
    // Non-owning pointers, valid only while the model that created those players lives.
    std::map<QString, FakeCameraPlayer *> players;
    // Number of change notifications per key since SetUp.
    std::map<QString, int> writes;
};
