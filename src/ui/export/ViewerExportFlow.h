#pragma once

#ifndef Q_MOC_RUN
#include "model/ExportConfiguration.h"
#include "viewer/ExportError.h"
#include "viewer/export/ExportRunQueue.h"
#endif

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class ExportSavePanel;
class UserDefaults;
class Scheduler;

// The viewer's side of an event export, without widgets: the export sheet's flag, the save
// panel, the running export with its progress and status, and its outcome (reveal the file,
// stay quiet after a cancel, or the "Export Error" alert). The sheets and the alert are drawn
// from this state by ViewerExportHost; every change emits changed().
//
// GUI thread only. The export itself is reached through two functions (the model's
// exportVideoWithOverlays and cancelExport in the viewer), so tests drive the flow with fakes.
class ViewerExportFlow : public QObject
{
    Q_OBJECT

  public:
    using Start = std::function<uint64_t(const QString &path, const ExportConfiguration &config,
                                         ExportRunQueue::Handlers handlers)>;
    using Cancel = std::function<void(uint64_t exportNumber)>;
    // Shows the file selected in the desktop's file manager.
    using Reveal = std::function<void(const QString &path)>;

    struct Dependencies {
        UserDefaults &defaults;
        ExportSavePanel &savePanel;
        Scheduler &scheduler;
        Start start;
        Cancel cancel;
        Reveal reveal;
    };

    ViewerExportFlow(Dependencies dependencies, QString eventName, QObject *parent = nullptr);

    // The view state of an export, with the values a new viewer starts from.
    bool showExportDialog = false;
    bool isExporting = false;
    double exportProgress = 0;
    QString exportStatus = QStringLiteral("Preparing…");
    std::optional<QString> exportError;
    bool showExportError = false;
    std::optional<uint64_t> exportTask; // the running export's number
    // What a finished export had to tell (clips that could not be read, odd camera files, missing
    // frames, audio files left out).
    std::optional<QString> exportReport;
    // The notice of a finished export ("Export Finished": where the file is, then the report),
    // shown while showExportReport holds, with "Show in Files" and "OK".
    bool showExportReport = false;
    std::optional<QString> exportedFile; // the file the notice is about

    // The notice's text: where the file is, then what was left out of it.
    static QString finishedNoticeText(const QString &path, const QString &report);

    QString eventName() const { return m_eventName; }
    void setEventName(const QString &name) { m_eventName = name; }

    // The export button: the sheet opens (the caller has paused playback).
    void requestExportDialog();
    // The sheet's "Cancel".
    void cancelExportDialog();
    // The sheet's "Export...": closes it, asks for the file, then starts the export.
    void startExport(const ExportConfiguration &config);
    // The progress sheet's "Cancel": the sheet closes at once; the export winds down.
    void cancelExport();
    // The alert's "OK".
    void dismissExportError();
    // The finished notice's "OK".
    void dismissExportReport();
    // The finished notice's "Show in Files": the file selected in the file manager; the notice
    // closes.
    void showExportedFileInFiles();

    // The handlers of the running export and its outcomes.
    void setExportProgress(double value);
    void setExportStatus(const QString &text);
    // The running export's report, told before it finishes; shown once it has.
    void setExportReport(const QString &text);
    // Closes the progress sheet and opens the finished notice.
    void finishExport(const QString &path);
    void failExport(const ExportError &error, const QString &path);
    void revealExportedFile(const QString &path);

    // "<event name>_export.mp4", the name with "/" and ":" made "-" as the folder rename does.
    static QString proposedFileName(const QString &eventName);
    // The percentage line of the progress sheet: whole per cent, cut toward zero; empty at 0.
    static QString percentText(double progress);

  signals:
    void changed();

  private:
    void runExport(const QString &path, const ExportConfiguration &config);

    Dependencies m_deps;
    QString m_eventName;
    uint64_t m_generation = 0; // bumped per export: outcomes of an older one are ignored
};
