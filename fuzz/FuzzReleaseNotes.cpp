// The release-notes reader of the What's New sheet: any page gives releases whose texts are
// trimmed as documented, without hanging on nested or unclosed markers.

#include "FuzzTarget.h"

#include "app/ReleaseNotes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString page = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const NoteRelease &release : releasenotes::parseReleaseNotes(page)) {
        fuzz::check(release.version == release.version.trimmed(), "versions are trimmed");
        fuzz::check(release.date == release.date.trimmed(), "dates are trimmed");
        for (const NoteSection &section : release.sections) {
            fuzz::check(releasenotes::color(section.colorKey).isValid(), "every section has a colour");
            for (const NoteItem &item : section.items)
                fuzz::check(item.title == item.title.trimmed() && item.body == item.body.trimmed(),
                            "entries are trimmed");
        }
    }
    return 0;
}
