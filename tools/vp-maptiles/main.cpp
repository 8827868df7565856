// vp-maptiles OUT.mbtiles --lat LAT --lon LON [--radius METRES] [--zoom FROM-TO]
// Writes an MBTiles file of generated street-like tiles around a position, for looking at the
// maps without any network. Prints {"output":…,"tiles":N}; failures print {"error":…}.

#include "platform/AppPools.h"
#include "platform/FileSizeLimit.h"
#include "platform/ProgramIdentity.h"
#include "platform/ToolName.h"
#include "sample/StreetTiles.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cmath>
#include <cstdio>

namespace
{
const char *const kUsage =
    "usage: vp-maptiles OUT.mbtiles --lat LAT --lon LON [--radius METRES] [--zoom FROM-TO]";

// Prints the object as one compact JSON line on standard output.
void printJson(const QJsonObject &object)
{
    std::printf("%s\n", QJsonDocument(object).toJson(QJsonDocument::Compact).constData());
}

// Prints an error object whose message carries the tool's name, and returns 1 for use as the exit
// status.
int fail(const QString &why)
{
    printJson({{"error", toolname::named(why)}});
    return 1;
}
} // namespace

int main(int argc, char **argv)
{
    toolname::set(argc > 0 ? argv[0] : nullptr, "vp-maptiles");
    if (toolname::asksForHelp(argc, argv))
        return toolname::printHelp(QString::fromLatin1(kUsage));
    filesizelimit::failWritesInsteadOfEnding();
    // Defaults to the offscreen platform so the tool runs without a display; a platform already
    // set in the environment is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    AppPools pools;
    programidentity::apply();
    const QStringList args = app.arguments().mid(1);
    const QString usage = QString::fromLatin1(kUsage);
    QString out;
    // NaN marks a position not given; the final check refuses it.
    double lat = NAN, lon = NAN, radius = 3000;
    int zoomFrom = 12, zoomTo = 17;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        // An option given as the last argument has no value, so it falls through to the usage
        // failure.
        const bool hasValue = i + 1 < args.size();
        bool ok = true;
        if (a == QLatin1String("--lat") && hasValue) {
            lat = args[++i].toDouble(&ok);
        } else if (a == QLatin1String("--lon") && hasValue) {
            lon = args[++i].toDouble(&ok);
        } else if (a == QLatin1String("--radius") && hasValue) {
            radius = args[++i].toDouble(&ok);
        } else if (a == QLatin1String("--zoom") && hasValue) {
            // "12-17" splits into two numbers. "12" alone has one part, and "-3-5" splits into
            // three, so both are bad values.
            const QStringList range = args[++i].split(QLatin1Char('-'));
            bool a1 = false, a2 = false;
            zoomFrom = range.value(0).toInt(&a1);
            zoomTo = range.value(1).toInt(&a2);
            ok = range.size() == 2 && a1 && a2 && zoomFrom >= 0 && zoomTo <= 19 && zoomFrom <= zoomTo;
        } else if (!a.startsWith(QLatin1String("--")) && out.isEmpty()) {
            out = a;
        } else {
            return fail(usage);
        }
        // a still names the option, since it was bound before the index moved, so "--lat abc"
        // reports "bad value for --lat".
        if (!ok)
            return fail(QStringLiteral("bad value for ") + a);
    }
    // The negated radius test also refuses a NaN radius.
    if (out.isEmpty() || !std::isfinite(lat) || !std::isfinite(lon) || std::abs(lat) > 85 ||
        std::abs(lon) > 180 || !(radius > 0 && radius <= 50000))
        return fail(usage);
    QString error;
    // A negative count means the write failed, and error then holds the reason.
    const int written = sample::writeStreetMBTiles(out, lat, lon, radius, zoomFrom, zoomTo, &error);
    if (written < 0)
        return fail(error);
    // The output path is reported as absolute, whatever form it was given in.
    printJson({{"output", QFileInfo(out).absoluteFilePath()}, {"tiles", written}});
    return 0;
}
