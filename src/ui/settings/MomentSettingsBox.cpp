/*
 * Keeps a group box in step with the stored moment preferences. load() reads the preferences into
 * the combo box and check boxes with their signals blocked. save() builds preferences from the
 * widgets and stores them only when they differ from what is stored. User edits call save(); a
 * defaults change to any moment key calls load().
 */
#include "ui/settings/MomentSettingsBox.h"

#include "library/MomentSettings.h"
#include "platform/UserDefaults.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QSignalBlocker>

MomentSettingsBox::MomentSettingsBox(UserDefaults &defaults, QWidget *parent)
    : QGroupBox(QStringLiteral("Moments"), parent), m_defaults(defaults)
{
    auto *form = new QFormLayout(this);
    m_sensitivity = new QComboBox(this);
    for (MomentSensitivity s : {MomentSensitivity::low, MomentSensitivity::normal, MomentSensitivity::high})
        m_sensitivity->addItem(momentSensitivityName(s), int(s));
    form->addRow(QStringLiteral("Sensitivity:"), m_sensitivity);

    auto *kinds = new QGridLayout;
    int index = 0;
    for (MomentKind kind : allMomentKinds()) {
        auto *box = new QCheckBox(momentKindName(kind), this);
        // Two columns filled row by row: the fourth kind (index 3) goes to row 1, column 1.
        kinds->addWidget(box, index / 2, index % 2);
        m_kinds.push_back(box);
        connect(box, &QCheckBox::toggled, this, [this] { save(); });
        ++index;
    }
    form->addRow(QStringLiteral("Look for:"), kinds);
    // activated fires only on the user's choice, unlike a programmatic index change.
    connect(m_sensitivity, &QComboBox::activated, this, [this] { save(); });
    // Another window (or program) changing the choice shows here too.
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString &key) {
        if (momentsettings::isMomentKey(key))
            load();
    });
    load();
}

void MomentSettingsBox::load()
{
    const MomentPreferences p = momentsettings::load(m_defaults);
    const QSignalBlocker block(m_sensitivity);
    // findData returns -1 for an unlisted sensitivity, which falls back to the first entry.
    m_sensitivity->setCurrentIndex(std::max(0, m_sensitivity->findData(int(p.sensitivity))));
    const auto kinds = allMomentKinds();
    for (size_t i = 0; i < m_kinds.size(); ++i) {
        const QSignalBlocker blockKind(m_kinds[i]);
        // kinds[i] matches m_kinds[i] only because the boxes were created in allMomentKinds()
        // order.
        m_kinds[i]->setChecked(p.isEnabled(kinds[i]));
    }
}

void MomentSettingsBox::save()
{
    MomentPreferences p;
    p.sensitivity = MomentSensitivity(m_sensitivity->currentData().toInt());
    const auto kinds = allMomentKinds();
    for (size_t i = 0; i < m_kinds.size(); ++i)
        p.enabled[size_t(kinds[i])] = m_kinds[i]->isChecked();
    // Comparing with the stored value skips a write when nothing has changed.
    if (p != momentsettings::load(m_defaults))
        momentsettings::store(m_defaults, p);
}
