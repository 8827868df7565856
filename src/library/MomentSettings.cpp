/*
 * Reads and writes the user's moment preferences through UserDefaults: the sensitivity as one of
 * three words, and the switched-off kinds as a JSON array of kind keys. load starts from a default
 * MomentPreferences and overrides only what it recognizes, so a missing, unknown or non-string
 * value leaves the default in place. store writes both keys every time it is called.
 */
#include "library/MomentSettings.h"

#include "platform/UserDefaults.h"

namespace
{

QString sensitivityText(MomentSensitivity s)
{
    switch (s) {
    case MomentSensitivity::low:
        return QStringLiteral("low");
    case MomentSensitivity::normal:
        return QStringLiteral("normal");
    case MomentSensitivity::high:
        return QStringLiteral("high");
    }
    // Reached only for a value outside the three enumerators; it maps to the default word.
    return QStringLiteral("normal");
}

} // namespace

namespace momentsettings
{

MomentPreferences load(const UserDefaults &defaults)
{
    MomentPreferences p;
    // A missing key matches none of the three words below, so the default sensitivity stays.
    const QString stored = defaults.string(QString::fromLatin1(sensitivityKey)).value_or(QString());
    for (MomentSensitivity s : {MomentSensitivity::low, MomentSensitivity::normal, MomentSensitivity::high})
        if (stored == sensitivityText(s))
            p.sensitivity = s;
    if (const auto off = defaults.array(QString::fromLatin1(kindsOffKey)))
        for (const Json &item : *off)
            if (item.is_string())
                if (const auto kind = momentKindFromKey(QString::fromStdString(item.get<std::string>())))
                    p.enabled[size_t(*kind)] = false;
    return p;
}

void store(UserDefaults &defaults, const MomentPreferences &preferences)
{
    defaults.setString(QString::fromLatin1(sensitivityKey), sensitivityText(preferences.sensitivity));
    // Written as an array even when empty, so a stored empty list reads back as every kind on.
    Json off = Json::array();
    for (MomentKind kind : allMomentKinds())
        if (!preferences.isEnabled(kind))
            off.push_back(momentKindKey(kind).toStdString());
    defaults.setValue(QString::fromLatin1(kindsOffKey), off);
}

bool isMomentKey(const QString &key)
{
    return key == QLatin1String(sensitivityKey) || key == QLatin1String(kindsOffKey);
}

} // namespace momentsettings
