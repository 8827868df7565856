/*
 * Renders the reel editor for one reel of a copied compilation store into a PNG. It can also draw
 * the reel's preview sheet or the send-to-reel sheet over a dimmed copy of the editor. The reel is
 * chosen by exactly one of --id or --name. After the view shows, the code waits for each clip's
 * thumbnail and grabs the editor. Only then does it open the requested sheet, grab it separately
 * and paint it at a fixed place with a grey outline.
 */
#include "Shot.h"

#include "highlights/CompilationStore.h"
#include "highlights/ReelPreviewPlayer.h"
#include "model/UuidText.h"
#include "platform/AppPools.h"
#include "platform/UserDefaults.h"
#include "ui/highlights/CompilationView.h"
#include "ui/highlights/ReelClipFrameCache.h"
#include "ui/highlights/ReelPreviewSheet.h"
#include "ui/highlights/SendToCompilationSheet.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>

namespace shot
{
// The reel editor over a copy of a reel file:
// --store FILE (--id UUID | --name NAME) [--size WxH] [--open preview|send] OUT.png
int reel(const QStringList &args)
{
    QString store, id, name, open;
    // The callback accepts --open only with preview or send; any other value or option fails the
    // parse.
    const auto common = parse(args, [&](const QString &option, const QString &value) {
        if (option == u"--store")
            store = value;
        else if (option == u"--id")
            id = value;
        else if (option == u"--name")
            name = value;
        else if (option == u"--open" && (value == u"preview" || value == u"send"))
            open = value;
        else
            return false;
        return true;
    });
    // The equality rejects both --id and --name given, as well as neither.
    if (!common || store.isEmpty() || id.isEmpty() == name.isEmpty())
        return 2;
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("compilations.json"));
    // Unlike the library shot, a store is required here, and the editor only ever sees the copy.
    if (!dir.isValid() || !QFile::copy(store, copy)) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(store));
        return 1;
    }
    CompilationStore reels(copy);
    std::optional<QUuid> reelID;
    if (!id.isEmpty()) {
        // The id text is parsed by uuidtext::parse; a failed parse ends in "no such reel".
        reelID = uuidtext::parse(id);
    } else {
        // The first reel whose name matches exactly is taken.
        for (const Compilation &c : reels.compilations())
            if (c.name == name) {
                reelID = c.id;
                break;
            }
    }
    if (!reelID) {
        std::fprintf(stderr, "no such reel\n");
        return 1;
    }
    const QString settingsCopy = dir.filePath(QStringLiteral("settings.json"));
    if (!common->settings.isEmpty())
        QFile::copy(common->settings, settingsCopy);
    UserDefaults settings(settingsCopy);
    CompilationView view(reels, *reelID, settings, AppPools::current(), {});
    view.resize(common->size);
    view.show();
    // The clips waited for are those of the reel as the view's controller held it when shown.
    const Compilation shown = view.controller().compilation();
    // Thumbnails come from workers; wait for each clip's load (or give up after a while).
    waitFor(
        [&] {
            for (const CompilationClip &clip : shown.clips)
                if (!view.frames().thumbnail(clip.id))
                    return false;
            return true;
        },
        8000);
    QApplication::processEvents();
    // The editor is grabbed before any sheet opens, so the sheet is laid over the editor as it
    // stood.
    QImage picture = view.grab().toImage();
    QImage sheet;
    QPoint at;
    if (open == u"preview") {
        view.controller().startPreview();
        // Either the preview sheet or the export-failed alert ends the wait; with the alert, no
        // sheet is drawn and only the editor is saved.
        if (!waitFor([&] { return view.previewSheet() != nullptr || view.exportFailedAlert(); }, 60000)) {
            std::fprintf(stderr, "the preview did not build\n");
            return 1;
        }
        if (view.previewSheet()) {
            ReelPreviewSheet *preview = view.previewSheet();
            // The player is paused, and the wait is for it to show a frame, so the sheet holds a
            // still picture.
            preview->player().pause();
            waitFor([&] { return preview->player().shownFrame() >= 0; }, 8000);
            QApplication::processEvents();
            sheet = preview->grab().toImage();
            // The sheet is centred horizontally 40 px from the top, e.g. 1280 wide picture and 600
            // wide sheet gives x = 340.
            at = QPoint((picture.width() - sheet.width()) / 2, 40);
        }
    } else if (open == u"send") {
        // The send sheet gets a copy of the reel's first clip under a new id, or a default clip
        // when the reel is empty.
        CompilationClip clip = shown.clips.empty() ? CompilationClip{} : shown.clips.front();
        clip.id = QUuid::createUuid();
        SendToCompilationSheet send(reels, clip);
        send.show();
        QApplication::processEvents();
        sheet = send.grab().toImage();
        // Right-aligned with a 16 px margin, 44 px down.
        at = QPoint(picture.width() - sheet.width() - 16, 44);
    }
    if (!sheet.isNull()) {
        QPainter painter(&picture);
        // Dims the editor with translucent black, then frames the sheet with a one-pixel grey line
        // just outside its edge.
        painter.fillRect(picture.rect(), QColor(0, 0, 0, 60));
        painter.setPen(QColor(90, 90, 90));
        painter.drawImage(at, sheet);
        painter.drawRect(QRect(at, sheet.size()).adjusted(-1, -1, 0, 0));
    }
    if (picture.isNull() || !picture.save(common->out, "PNG")) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(common->out));
        return 1;
    }
    return 0;
}
} // namespace shot
