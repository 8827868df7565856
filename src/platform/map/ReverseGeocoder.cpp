/*
 * Turns a geocoder's callback into a blocking call on the calling thread, and reads an address out
 * of an answer. A wait and its completion share a heap slot through shared_ptr, so a completion
 * that fires after the wait returns writes into the slot and not into the caller's stack. While it
 * waits, the caller publishes its running event loop in the slot so the completion can end it
 * early. Otherwise the loop wakes every few milliseconds to check the stop condition and the
 * clock.
 */
#include "platform/map/ReverseGeocoder.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

void NullReverseGeocoder::reverseGeocode(const GeoCoordinate &, Completion completion)
{
    // A null completion is tolerated. The answer sent is not failed and has no placemarks, so
    // reverseGeocodeAddressText gives none for it.
    if (completion)
        completion(Answer{});
}

namespace
{
// Shared by one wait and its completion; whichever ends last frees it.
struct GeocodeAnswerSlot {
    std::mutex mutex; // guards the fields below
    std::optional<ReverseGeocoder::Answer> answer;
    QEventLoop *waiting = nullptr; // the waiter's loop while it runs; cleared before it goes
};
} // namespace

std::optional<ReverseGeocoder::Answer> reverseGeocodeAndWait(ReverseGeocoder &geocoder,
                                                             const GeoCoordinate &position,
                                                             const std::atomic<bool> *cancel, int timeoutMs)
{
    // A null cancel pointer leaves only an answer or the timeout to end the wait.
    return reverseGeocodeAndWaitUntil(
        geocoder, position, [cancel] { return cancel && cancel->load(std::memory_order_relaxed); },
        timeoutMs);
}

std::optional<ReverseGeocoder::Answer> reverseGeocodeAndWaitUntil(ReverseGeocoder &geocoder,
                                                                  const GeoCoordinate &position,
                                                                  const std::function<bool()> &stop,
                                                                  int timeoutMs)
{
    auto slot = std::make_shared<GeocodeAnswerSlot>();
    // The completion captures the slot by value, which keeps it alive however late it runs. Only
    // the first answer is stored.
    geocoder.reverseGeocode(position, [slot](ReverseGeocoder::Answer answer) {
        std::lock_guard lock(slot->mutex);
        if (slot->answer)
            return; // a second answer changes nothing
        slot->answer = std::move(answer);
        if (slot->waiting)
            QMetaObject::invokeMethod(slot->waiting, &QEventLoop::quit, Qt::QueuedConnection);
    });
    auto answered = [&slot]() -> std::optional<ReverseGeocoder::Answer> {
        std::lock_guard lock(slot->mutex);
        return slot->answer;
    };
    auto givenUp = [&stop](const QElapsedTimer &clock, int limit) {
        return (stop && stop()) || clock.elapsed() >= limit;
    };
    QElapsedTimer clock;
    clock.start();
    constexpr int kPollMs = 5; // for the cancel flag, which has no signal of its own
    if (!QCoreApplication::instance()) {
        // No event loop to run: only an answer from another thread can come.
        while (!answered() && !givenUp(clock, timeoutMs))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return answered();
    }
    // Each pass runs a fresh loop for at most kPollMs, so a stop is noticed within about 5 ms even
    // when nothing else happens on this thread.
    while (!answered() && !givenUp(clock, timeoutMs)) {
        QEventLoop loop;
        {
            // The answer is checked and the loop published under one lock. Without that, an answer
            // stored in between would find no loop to quit, and the waiter would sit out the whole
            // poll period.
            std::lock_guard lock(slot->mutex);
            if (slot->answer)
                break;
            slot->waiting = &loop;
        }
        QTimer::singleShot(kPollMs, &loop, &QEventLoop::quit);
        loop.exec();
        std::lock_guard lock(slot->mutex);
        // The pointer is cleared before the loop leaves scope, so a later completion does not post
        // to it.
        slot->waiting = nullptr;
    }
    // An answer stored after the loop's last check, but before this read, is still returned.
    return answered();
}

std::optional<QString> reverseGeocodeAddressText(const ReverseGeocoder::Answer &answer)
{
    if (answer.failed || answer.placemarks.empty())
        return std::nullopt;
    // Only the first placemark is read. For example, street "Main St" with no locality gives the
    // single line "Main St".
    const ReverseGeocoder::Placemark &first = answer.placemarks.front();
    QStringList lines;
    if (first.thoroughfare && !first.thoroughfare->isEmpty())
        lines << *first.thoroughfare;
    if (first.locality && !first.locality->isEmpty())
        lines << *first.locality;
    if (lines.isEmpty())
        return std::nullopt;
    return lines.join(QLatin1Char('\n'));
}
