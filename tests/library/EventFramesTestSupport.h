#pragma once

#include "library/EventMediaFiles.h"
#include "model/ClipModel.h"
#include "platform/VolumeLayout.h"

#include <QStringList>

// Helpers shared by the tests of the library's event pictures (thumbnails and strobe frames).
namespace eventframes_test
{
// Collects the diagnostic lines a picture job writes.
struct Logged {
    QStringList lines;
    LogLine sink()
    {
        return [this](const QString &line) { lines.append(line); };
    }
};

// An event of a local folder (not external, not offline).
inline ClipModel clipOf(const QString &folder)
{
    return ClipModel::make(folder, false, false, std::nullopt, VolumeLayout());
}
} // namespace eventframes_test
