/*
 * The lutpanel helpers build slot rows and split buttons from plain values, and LUTPanelModel
 * carries out the panel's actions. Slot contents, the active index and intensity are read and
 * written through the view model's lutState(). Split mode, bypass, the last folder and the default
 * LUT live in UserDefaults, with the default cached in m_default by reloadDefault(). Parsing goes
 * through parseOffThread(), which counts work in flight, so installing actions re-examine the
 * slots when a result arrives. Each state change ends by emitting changed().
 */
#include "ui/viewer/LUTPanelModel.h"

#include "platform/AppPools.h"
#include "platform/GuardedCall.h"
#include "platform/UserDefaults.h"
#include "viewer/ViewerViewModel.h"

#include <QFileInfo>
#include <QThreadPool>

#include <algorithm>
#include <cmath>

namespace
{
const QString kLutSplitModeKey = QStringLiteral("lutSplitMode");
const QString kLutBypassKey = QStringLiteral("lutBypassed");
const QString kLastLutFolderKey = QStringLiteral("LastLUTFolderPath");
} // namespace

namespace lutpanel
{

SlotRow slotRow(int slot, const std::vector<std::optional<LUTData>> &lutSlots, std::optional<int> activeIndex,
                const std::optional<DefaultLUTStore::Slot> &defaultLUT)
{
    SlotRow r;
    r.slot = slot;
    // Slots are 0-based but their labels are 1-based: slot 0 reads "Slot 1".
    r.label = QStringLiteral("Slot %1").arg(slot + 1);
    // An out-of-range slot gets a null pointer and so an empty, disabled row instead of an index
    // past the vector.
    const std::optional<LUTData> *lut =
        slot >= 0 && size_t(slot) < lutSlots.size() ? &lutSlots[size_t(slot)] : nullptr;
    r.filled = lut && lut->has_value();
    r.radioEnabled = r.filled;
    r.radioOn = r.filled && activeIndex && *activeIndex == slot;
    if (r.filled) {
        r.name = (*lut)->name;
        r.dimensionText = QString::number((*lut)->dimension) + QChar(0x00B3);
        // The default is matched by file path, so the same file in two slots stars both rows.
        r.isDefault = defaultLUT && defaultLUT->filePath == (*lut)->filePath;
    }
    r.starSymbol = r.isDefault ? QStringLiteral("star.fill") : QStringLiteral("star");
    r.starHelp = r.isDefault ? QStringLiteral("Remove as default LUT") : QStringLiteral("Set as default LUT");
    return r;
}

std::vector<SplitButton> splitButtons(const QString &mode, bool bypassed)
{
    struct Def {
        const char *mode, *symbol, *help;
    } defs[] = {{"vertical", "rectangle.split.2x1", "Vertical split (left/right)"},
                {"horizontal", "rectangle.split.1x2", "Horizontal split (top/bottom)"},
                {"full", "rectangle.fill", "Full frame (LUT only, no split)"}};
    std::vector<SplitButton> out;
    for (const Def &d : defs) {
        SplitButton b;
        b.mode = QString::fromLatin1(d.mode);
        b.symbol = QString::fromLatin1(d.symbol);
        // Teal marks the current mode, and pressing it again turns bypass on through
        // selectSplitMode(). While bypassed, no mode button is teal.
        b.teal = mode == b.mode && !bypassed;
        b.help = b.teal ? QStringLiteral("Press again to bypass LUT") : QString::fromLatin1(d.help);
        out.push_back(b);
    }
    // The power button keeps an empty mode, which tells it apart from the three mode buttons.
    SplitButton power;
    power.symbol = QStringLiteral("power");
    power.teal = !bypassed;
    power.help =
        bypassed ? QStringLiteral("LUT disabled \u2014 click to enable") : QStringLiteral("Disable LUT");
    out.push_back(power);
    return out;
}

QString intensityText(double intensity)
{
    // Truncation toward zero gives 0.999 as "99%" and 1.0 as "100%". NaN or infinity give "0%".
    const double v = std::trunc(intensity * 100.0);
    return QString::number(std::isfinite(v) ? qint64(v) : 0) + QLatin1Char('%');
}

} // namespace lutpanel

LUTPanelModel::LUTPanelModel(ViewerViewModel &model, UserDefaults &defaults, QObject *parent)
    : QObject(parent), m_model(model), m_defaults(defaults)
{
    // The default is read at construction, so currentDefault() is valid before the panel asks.
    reloadDefault();
}

void LUTPanelModel::reloadDefault()
{
    m_default = DefaultLUTStore(m_defaults).load();
    emit changed();
}

void LUTPanelModel::setLutLoadError(std::optional<QString> error)
{
    m_error = std::move(error);
    emit changed();
}

QString LUTPanelModel::splitMode() const
{
    return m_defaults.string(kLutSplitModeKey).value_or(QStringLiteral("vertical"));
}

bool LUTPanelModel::bypassed() const
{
    return m_defaults.boolValue(kLutBypassKey).value_or(false);
}

bool LUTPanelModel::hasActiveLUT() const
{
    return m_model.lutState().activeLUT().has_value();
}

void LUTPanelModel::parseOffThread(const QString &path, std::function<void(LUTParseResult)> done)
{
    ++m_inFlight;
    // The parser and path are copied into the worker task. The in-flight count drops only when the
    // completion closure runs, just before the caller's done.
    guarded::runOn(
        m_model.environment().pools.general(), this, [parse = parse, path] { return parse(path); },
        [this, done = std::move(done)](LUTParseResult result) {
            --m_inFlight;
            done(std::move(result));
        });
}

void LUTPanelModel::applyDefaultLUT()
{
    // With no stored default, nothing happens and any current error text stays.
    if (!m_default)
        return;
    setLutLoadError(std::nullopt);
    const auto &lutSlots = m_model.lutState().lutSlots();
    // A default already sitting in a slot is just activated, and the file is not read again.
    for (size_t i = 0; i < lutSlots.size(); ++i)
        if (lutSlots[i] && lutSlots[i]->filePath == m_default->filePath) {
            m_model.lutState().setActiveLUTIndex(int(i));
            emit changed();
            return;
        }
    // This is a closure rather than one value because it must be evaluated twice: before reading,
    // and again when the result lands.
    auto firstEmpty = [this]() -> int {
        const auto &now = m_model.lutState().lutSlots();
        for (size_t i = 0; i < now.size(); ++i)
            if (!now[i])
                return int(i);
        return -1;
    };
    // Checked up front, so a full set of slots fails without reading the file.
    if (firstEmpty() < 0) {
        setLutLoadError(QStringLiteral("All slots are occupied \u2014 clear a slot first"));
        return;
    }
    parseOffThread(m_default->filePath, [this, firstEmpty](LUTParseResult result) {
        if (!result) {
            setLutLoadError(QStringLiteral("Default LUT unavailable: ") + result.errorDescription());
            return;
        }
        // The slots may have changed while the file was read: the first empty one now.
        const int slot = firstEmpty();
        if (slot < 0) {
            setLutLoadError(QStringLiteral("All slots are occupied \u2014 clear a slot first"));
            return;
        }
        // The LUT goes into the slot found now. Example: slots 0 and 1 were empty at the start and
        // slot 0 was filled meanwhile, so the LUT goes to slot 1.
        m_model.lutState().installLUT(result.lut(), slot);
        emit changed();
    });
}

void LUTPanelModel::loadLUTIntoSlot(int slot)
{
    // Any old message is cleared before choosing begins.
    setLutLoadError(std::nullopt);
    // Without a file chooser, the action only clears the error.
    if (!chooseFile)
        return;
    const QString start = m_defaults.string(kLastLutFolderKey).value_or(QString());
    chooseFile(QStringLiteral("Select LUT File"), start, [this, slot](std::optional<QString> path) {
        // The request is queued, so the popover is asked back after this callback has returned, on
        // cancel as well.
        if (showPanelAgain)
            QMetaObject::invokeMethod(
                this, [this] { showPanelAgain(); }, Qt::QueuedConnection);
        if (!path)
            return;
        // The file's folder becomes the starting folder for the next choice.
        m_defaults.setString(kLastLutFolderKey, QFileInfo(*path).absolutePath());
        // Emptiness is recorded when the file is chosen. An out-of-range slot counts as not empty,
        // so it is never redirected.
        const bool wasEmpty = slot >= 0 && size_t(slot) < m_model.lutState().lutSlots().size() &&
                              !m_model.lutState().lutSlots()[size_t(slot)];
        parseOffThread(*path, [this, slot, wasEmpty](LUTParseResult result) {
            if (!result) {
                setLutLoadError(result.errorDescription());
                return;
            }
            // A slot that was empty when the file was chosen and has been filled while it was
            // read (the default LUT, the event's own) keeps that LUT: the file goes to the first
            // slot still empty, or nowhere.
            int target = slot;
            const auto &now = m_model.lutState().lutSlots();
            // Only a slot that went from empty to filled is redirected; a slot that was filled
            // when chosen is overwritten. Example: slot 2 was chosen while empty and the default
            // landed there meanwhile. With slots 0 and 1 full and slot 3 empty, the file goes to
            // slot 3.
            if (wasEmpty && size_t(slot) < now.size() && now[size_t(slot)]) {
                target = -1;
                for (size_t i = 0; i < now.size() && target < 0; ++i)
                    if (!now[i])
                        target = int(i);
            }
            if (target < 0) {
                setLutLoadError(QStringLiteral("All slots are occupied \u2014 clear a slot first"));
                return;
            }
            m_model.lutState().installLUT(result.lut(), target);
            emit changed();
        });
    });
}

void LUTPanelModel::clearSlot(int slot)
{
    // Works on a copy and stores the whole vector back in one call.
    std::vector<std::optional<LUTData>> next = m_model.lutState().lutSlots();
    // An out-of-range slot is ignored, and no signal is emitted.
    if (slot < 0 || size_t(slot) >= next.size())
        return;
    next[size_t(slot)].reset();
    m_model.lutState().setLutSlots(std::move(next));
    emit changed();
}

void LUTPanelModel::selectSlot(int slot)
{
    // The index is passed on as given, with no range check here.
    m_model.lutState().setActiveLUTIndex(slot);
    emit changed();
}

void LUTPanelModel::toggleDefault(int slot)
{
    const auto &lutSlots = m_model.lutState().lutSlots();
    // Only a filled slot can become the default.
    if (slot < 0 || size_t(slot) >= lutSlots.size() || !lutSlots[size_t(slot)])
        return;
    const LUTData &lut = *lutSlots[size_t(slot)];
    // Toggled by file path. The current default's star removes the stored key, and any other slot
    // saves its LUT as the new default in place of the old one.
    if (m_default && m_default->filePath == lut.filePath)
        m_defaults.remove(QString::fromLatin1(DefaultLUTStore::defaultsKey));
    else
        DefaultLUTStore(m_defaults).save(DefaultLUTStore::Slot{lut.name, lut.filePath, lut.dimension});
    // Refreshes m_default and emits changed().
    reloadDefault();
}

void LUTPanelModel::selectSplitMode(const QString &mode)
{
    // Example: with mode "vertical" and no bypass, choosing "vertical" turns bypass on. Choosing
    // any mode while bypassed, or a different mode, stores that mode and turns bypass off.
    if (splitMode() == mode && !bypassed()) {
        m_defaults.setBool(kLutBypassKey, true);
    } else {
        m_defaults.setString(kLutSplitModeKey, mode);
        m_defaults.setBool(kLutBypassKey, false);
    }
    emit changed();
}

void LUTPanelModel::toggleBypass()
{
    m_defaults.setBool(kLutBypassKey, !bypassed());
    emit changed();
}

void LUTPanelModel::setIntensity(double intensity)
{
    // The value is clamped to 0 through 1, so 1.3 is stored as 1.0 and -0.2 as 0.0.
    m_model.lutState().setLutIntensity(std::clamp(intensity, 0.0, 1.0));
    emit changed();
}
