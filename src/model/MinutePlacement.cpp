/*
 * Decides how a long event's minutes are placed before all headers are read. Events of more than
 * kMostMinutesReadWhole keys open provisionally after their first kMinutesReadFirst minutes.
 * provisionalDurations keeps the measured lengths of those first minutes and gives every later key
 * their median.
 */
#include "model/MinutePlacement.h"

#include <algorithm>
#include <vector>

bool MinutePlacement::opensProvisionally(const QStringList &minuteKeys)
{
    // The check is strict: 60 keys are read whole, while 61 open provisionally.
    return minuteKeys.size() > kMostMinutesReadWhole;
}

int MinutePlacement::minutesReadFirst(const QStringList &minuteKeys)
{
    return opensProvisionally(minuteKeys) ? kMinutesReadFirst : int(minuteKeys.size());
}

MinuteDurations MinutePlacement::provisionalDurations(const QStringList &minuteKeys,
                                                      const MinuteDurations &measured)
{
    const int read = minutesReadFirst(minuteKeys);
    std::vector<MediaTime> lengths;
    // Only numeric lengths count toward the median. Invalid or infinite times are still copied
    // below for their own keys.
    for (int i = 0; i < read && i < minuteKeys.size(); ++i) {
        const auto it = measured.find(minuteKeys.at(i));
        if (it != measured.end() && it->second.isNumeric())
            lengths.push_back(it->second);
    }
    MediaTime typical(60 * MediaTime::DefaultTimescale, MediaTime::DefaultTimescale);
    if (!lengths.empty()) {
        std::sort(lengths.begin(), lengths.end(),
                  [](const MediaTime &a, const MediaTime &b) { return MediaTime::compare(a, b) < 0; });
        // Taking (size - 1) / 2 gives the lower median. Lengths 58, 59, 60, 60, 61 s give index 2,
        // which is 60 s. Four lengths give index 1, the shorter of the middle two.
        typical = lengths[(lengths.size() - 1) / 2];
    }
    MinuteDurations out;
    for (int i = 0; i < minuteKeys.size(); ++i) {
        const QString &key = minuteKeys.at(i);
        if (i >= read) {
            out.emplace(key, typical);
            continue;
        }
        const auto it = measured.find(key);
        // A first minute with no measured entry gets no key at all, so the result can hold fewer
        // entries than minuteKeys. If keys repeat, emplace keeps the first value.
        if (it != measured.end())
            out.emplace(key, it->second);
    }
    return out;
}
