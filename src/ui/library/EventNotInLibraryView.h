#pragma once

#ifndef Q_MOC_RUN
#include "model/ClipModel.h"
#endif

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

// The screen a reel clip opens on when its event is not in the library: a warning symbol,
// "Event not in library" and the clip's stored folder path. The user leaves it with the back
// navigation. GUI thread only.
class EventNotInLibraryView : public QWidget
{
    Q_OBJECT

  public:
    explicit EventNotInLibraryView(const QString &path, QWidget *parent = nullptr);
    QString path() const { return m_path; }

  private:
    QString m_path;
};

namespace librarynavigation
{
// The first library event whose standardized folder path equals `eventFolderPath` as text
// (canonically equivalent forms are equal; no trimming, case folding or path cleaning).
std::optional<ClipModel> eventForReelClip(const QList<ClipModel> &clips, const QString &eventFolderPath);
} // namespace librarynavigation
