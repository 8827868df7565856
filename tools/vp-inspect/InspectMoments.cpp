#include "Inspect.h"

#include "telemetry/EventMoments.h"

#include <QFileInfo>

// vp-inspect moments FOLDER: the moments found in an event, as the program finds them at its
// default sensitivity, times in source seconds.
int inspectMoments(const QStringList &args)
{
    if (args.size() != 1)
        return inspect::fail(QStringLiteral("usage: vp-inspect moments FOLDER"));
    const QString folder = args.first();
    if (!QFileInfo(folder).isDir())
        return inspect::fail(QStringLiteral("not a folder: ") + folder);
    OrderedJson out = OrderedJson::array();
    for (const Moment &m : eventmoments::find(folder)) {
        OrderedJson item = OrderedJson::object();
        item["kind"] = momentKindName(m.kind).toStdString();
        item["start"] = inspect::number(m.start);
        item["peak"] = inspect::number(m.peak);
        item["end"] = inspect::number(m.end);
        item["severity"] = inspect::number(m.severity);
        item["unit"] = momentUnitText(m.unit).toStdString();
        item["camera"] = m.camera.toStdString();
        item["text"] = m.text.toStdString();
        out.push_back(std::move(item));
    }
    return inspect::print(out);
}
