/*
 * Checks the display choices. Speed units and timestamp formats must parse from their stored raw
 * values. The automatic speed unit must follow the locale's region, and speeds must round into
 * labels. Timestamp patterns are built from the locale, then applied in a given locale and time
 * zone. The accelerator readout is checked last. Raw values are matched exactly, with no change of
 * case and no trimming.
 */
#include "model/SpeedUnit.h"
#include "model/TimestampFormat.h"
#include "model/TimestampFormatter.h"
#include "telemetry/AcceleratorText.h"
#include "telemetry/TelemetrySample.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace display_choices_test
{

namespace
{

TEST(SpeedUnit, RawValuesMatchExactly)
{
    EXPECT_EQ(SpeedUnit::fromRawValue(u"auto"), SpeedUnit(SpeedUnit::auto_));
    EXPECT_EQ(SpeedUnit::fromRawValue(u"kmh"), SpeedUnit(SpeedUnit::kmh));
    EXPECT_EQ(SpeedUnit::fromRawValue(u"mph"), SpeedUnit(SpeedUnit::mph));
    // Near misses in case, spelling or trailing blanks are all refused.
    for (const char16_t *other : {u"Auto", u"KMH", u"km/h", u"", u"mph "})
        EXPECT_FALSE(SpeedUnit::fromRawValue(other)) << QString::fromUtf16(other).toStdString();
    // allCases() gives a fixed order: auto, kmh, mph.
    QStringList ids;
    for (SpeedUnit unit : SpeedUnit::allCases())
        ids << unit.id();
    EXPECT_EQ(ids, (QStringList{"auto", "kmh", "mph"}));
}

TEST(SpeedUnit, AutoFollowsTheRegion)
{
    struct Case {
        const char *locale;
        SpeedUnit::Case expected;
    };
    // Only the regions GB, US, MM and LR pick miles here; a hyphen works as well as an underscore;
    // a name with no region, 'C' or an empty name falls back to km/h.
    const Case cases[] = {
        {"en_GB", SpeedUnit::mph}, {"en_US", SpeedUnit::mph}, {"my_MM", SpeedUnit::mph},
        {"en_LR", SpeedUnit::mph}, {"en-GB", SpeedUnit::mph}, {"en_CA", SpeedUnit::kmh},
        {"de_DE", SpeedUnit::kmh}, {"en", SpeedUnit::kmh},    {"C", SpeedUnit::kmh},
        {"", SpeedUnit::kmh},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SpeedUnit(SpeedUnit::auto_).resolved(c.locale), c.expected) << c.locale;
    // Explicit units ignore the region.
    EXPECT_EQ(SpeedUnit(SpeedUnit::kmh).resolved("en_US"), SpeedUnit::kmh);
    EXPECT_EQ(SpeedUnit(SpeedUnit::mph).resolved("de_DE"), SpeedUnit::mph);
}

TEST(SpeedUnit, ALocaleSetWithoutRegionKeepsNone)
{
    // Qt reports LANG=en as "en_US"; the region must come from what the user set, not from Qt's
    // guess, or a bare language would pick miles per hour.
    struct Case {
        const char *qtName;
        const char *environment;
        const char *name;
    };
    // The encoding suffix and any '@' modifier are dropped, and a bare language keeps no region;
    // when the environment is empty, Qt's name is kept as it is.
    const Case cases[] = {
        {"en_US", "en.UTF-8", "en"}, {"en_US", "en", "en"},
        {"my_MM", "my", "my"},       {"de_DE", "de_DE.UTF-8", "de_DE"},
        {"en_GB", "en_GB", "en_GB"}, {"sr_RS", "sr_RS@latin", "sr_RS"},
        {"C", "C.UTF-8", "C"},       {"C", "", "C"},
        {"en_US", "", "en_US"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(displaylocale::withoutInferredRegion(c.qtName, c.environment), c.name) << c.environment;
    // Chains the two steps: 'en.UTF-8' reduces to 'en', which has no region, so auto resolves to
    // km/h instead of the miles that 'en_US' would give.
    EXPECT_EQ(SpeedUnit(SpeedUnit::auto_).resolved(displaylocale::withoutInferredRegion("en_US", "en.UTF-8")),
              SpeedUnit::kmh);
}

TEST(SpeedUnit, LabelsRoundLikePrintf)
{
    struct Case {
        SpeedUnit::Case unit;
        const char *locale;
        double kmh;
        const char *label;
    };
    // Speeds are given in km/h and converted for mph, so 100 km/h reads 62 mph; an exact half
    // rounds to even as printf does, so 2.5 reads 2, while 0.9 reads 1.
    const Case cases[] = {
        {SpeedUnit::kmh, "en_US", 0, "0 km/h"},     {SpeedUnit::mph, "de_DE", 0, "0 mph"},
        {SpeedUnit::mph, "de_DE", 100, "62 mph"},   {SpeedUnit::kmh, "en_US", 100, "100 km/h"},
        {SpeedUnit::kmh, "en_US", 0.9, "1 km/h"},   {SpeedUnit::kmh, "en_US", 2.5, "2 km/h"},
        {SpeedUnit::auto_, "en_GB", 100, "62 mph"}, {SpeedUnit::auto_, "fr_FR", 100, "100 km/h"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SpeedUnit(c.unit).format(c.kmh, c.locale), c.label) << c.label;
}

TEST(TimestampFormat, RawValuesMatchExactly)
{
    EXPECT_EQ(TimestampFormat::fromRawValue(u"System"), TimestampFormat(TimestampFormat::system));
    EXPECT_EQ(TimestampFormat::fromRawValue(u"US"), TimestampFormat(TimestampFormat::us));
    EXPECT_EQ(TimestampFormat::fromRawValue(u"EU"), TimestampFormat(TimestampFormat::eu));
    EXPECT_EQ(TimestampFormat::fromRawValue(u"ISO"), TimestampFormat(TimestampFormat::iso));
    for (const char16_t *other : {u"iso", u"system", u"", u"Us"})
        EXPECT_FALSE(TimestampFormat::fromRawValue(other)) << QString::fromUtf16(other).toStdString();
}

TEST(TimestampFormat, FixedPatternsHaveTwoBlanksBeforeTheTime)
{
    // The fixed patterns ignore the locale passed in; only US uses a 12-hour clock with an am/pm
    // marker.
    EXPECT_EQ(TimestampFormat(TimestampFormat::us).dateFormat("de_DE"), "MM/dd/yyyy  h:mm:ss a");
    EXPECT_EQ(TimestampFormat(TimestampFormat::eu).dateFormat("en_US"), "dd/MM/yyyy  HH:mm:ss");
    EXPECT_EQ(TimestampFormat(TimestampFormat::iso).dateFormat("en_US"), "yyyy-MM-dd  HH:mm:ss");
}

TEST(TimestampFormat, SystemAsksTheLocale)
{
    const QString us = TimestampFormat(TimestampFormat::system).dateFormat("en_US");
    const QString de = TimestampFormat(TimestampFormat::system).dateFormat("de_DE");
    // System takes its pattern from the locale, with a comma and a single blank before a 24-hour
    // time in both locales.
    EXPECT_EQ(us, "MM/dd/yyyy, HH:mm:ss");
    EXPECT_EQ(de, "dd.MM.yyyy, HH:mm:ss");
    // Whatever the locale, the pattern asks for every field of the template.
    for (const char *locale : {"ja_JP", "fr_FR", "C", "xx_YY"}) {
        const QString pattern = TimestampFormat(TimestampFormat::system).dateFormat(locale);
        for (const char *field : {"yyyy", "MM", "dd", "H", "mm", "ss"})
            EXPECT_TRUE(pattern.contains(field)) << locale << ": " << pattern.toStdString();
    }
}

TEST(TimestampFormatter, FormatsInTheGivenLocaleAndZone)
{
    // 2024-03-05 13:02:03 UTC.
    const double instant = 1709643723.0;
    struct Case {
        TimestampFormat::Case format;
        const char *locale;
        const char *zone;
        const char *text;
    };
    const Case cases[] = {
        {TimestampFormat::us, "en_US", "UTC", "03/05/2024  1:02:03 PM"},
        {TimestampFormat::us, "en_US", "America/New_York", "03/05/2024  8:02:03 AM"},
        {TimestampFormat::eu, "en_GB", "Europe/Berlin", "05/03/2024  14:02:03"},
        {TimestampFormat::iso, "de_DE", "Asia/Tokyo", "2024-03-05  22:02:03"},
        {TimestampFormat::system, "de_DE", "UTC", "05.03.2024, 13:02:03"},
        {TimestampFormat::iso, "en_US", "No/Such_Zone", "2024-03-05  13:02:03"},
    };
    for (const Case &c : cases) {
        // The formatter takes the pattern, the locale and a zone name; it stays valid for an
        // unknown zone, which formats as UTC in the last case.
        TimestampFormatter formatter(TimestampFormat(c.format).dateFormat(c.locale), c.locale, c.zone);
        ASSERT_TRUE(formatter.isValid());
        EXPECT_EQ(formatter.format(instant), c.text) << c.zone;
    }
}

TEST(AcceleratorText, ShowsAPOnlyWhileAutopilotDrivesWithoutPedal)
{
    using State = TelemetrySample::AutopilotState;
    struct Case {
        std::optional<State> state;
        float pedal;
        const char *text;
    };
    // AP shows only when a state other than none is set and the pedal reads below 1; 1.0 already
    // reads 1%; otherwise the pedal becomes a whole percent, so 37.4 reads 37% and 2.5 reads 2%.
    const Case cases[] = {
        {State::tacc, 0.5f, "AP"},  {State::selfDriving, 0.99f, "AP"}, {State::autosteer, 0.0f, "AP"},
        {State::tacc, 1.0f, "1%"},  {State::autosteer, 37.4f, "37%"},  {State::none, 0.4f, "0%"},
        {std::nullopt, 0.4f, "0%"}, {std::nullopt, 2.5f, "2%"},        {State::none, 100.0f, "100%"},
    };
    for (const Case &c : cases) {
        TelemetrySample sample;
        sample.autopilotState = c.state;
        sample.acceleratorPosition = c.pedal;
        EXPECT_EQ(acceleratorText(sample), c.text) << c.text;
    }
}

} // namespace

} // namespace display_choices_test
