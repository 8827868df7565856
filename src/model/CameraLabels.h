#pragma once

#include <QString>
#include <QStringList>

// The six cameras' labels and the rules that read a minute file's name. The labels key every
// per-camera map of the program; all() gives them in the canonical order in which players are
// created and cameras are listed (CameraTable's order). Pure functions; safe on any thread.
class CameraLabels
{
  public:
    // "Front", "Rear", "Left Repeater", "Right Repeater", "Left Pillar", "Right Pillar".
    static const QStringList &all();
    // The camera names of file names in the same order: "front", "back", "left_repeater",
    // "right_repeater", "left_pillar", "right_pillar".
    static const QStringList &cameraNames();

    // The label of a camera name ("back" -> "Rear"); empty when the name is not one of the six
    // (names are compared exactly, so pass a lower-cased name).
    static QString labelForCameraName(const QString &cameraName);
    // The camera name of a label ("Rear" -> "back"); empty for an unknown label.
    static QString cameraNameForLabel(const QString &label);

    // A file name without its last extension ("a.b.mp4" -> "a.b"); a leading dot does not start
    // an extension.
    static QString baseName(const QString &fileName);
    // The last extension of a file name without the dot, case kept ("" when there is none).
    static QString pathExtension(const QString &fileName);

    // The first 16 characters (user-perceived characters, not bytes) of a base name, case
    // kept; empty when the base name is shorter. For the car's names this is the start minute
    // "yyyy-MM-dd_HH-mm".
    static QString minuteKey(const QString &baseName);
    // The base name lower-cased, then the text after its last "-"; empty when the name has no
    // "-" or nothing after it.
    static QString cameraName(const QString &baseName);

    // Both rules applied to a path or file name.
    static QString minuteKeyOfFile(const QString &path);
    static QString cameraNameOfFile(const QString &path);
};
