/*
 * Builds the map section, adds the moments box, and writes each map edit straight into
 * UserDefaults. Every handler stores a value first and then calls refresh(), which sets enabled
 * states and the single problem message from the stored settings. load() pushes stored values into
 * the widgets with their signals blocked and ends in refresh(). fitHeight() grows the window when
 * wrapped text needs more lines. done() saves unfinished text edits before closing. Picking an
 * MBTiles file goes through the chooser callback, which is a window-modal file dialog unless
 * another is passed.
 */
#include "ui/settings/SettingsWindow.h"

#include "model/MapSettings.h"
#include "platform/UserDefaults.h"
#include "platform/map/NominatimGeocoder.h"
#include "ui/common/Contrast.h"
#include "ui/settings/MomentSettingsBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace mapsettings;

namespace
{
void chooseWithDialog(QWidget *parent, std::function<void(std::optional<QString>)> done)
{
    // Returns at once. done later receives the chosen path, or nullopt on cancel. The dialog
    // deletes itself on close, and both connections are scoped to it.
    auto *dialog = new QFileDialog(parent, QStringLiteral("Choose an MBTiles File"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters({QStringLiteral("MBTiles files (*.mbtiles)"), QStringLiteral("All files (*)")});
    dialog->setWindowModality(Qt::WindowModal);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [done](const QString &file) { done(file); });
    QObject::connect(dialog, &QFileDialog::rejected, dialog, [done] { done(std::nullopt); });
    dialog->open();
}
} // namespace

SettingsWindow::SettingsWindow(UserDefaults &defaults, QWidget *parent, FileChooser chooser)
    : QDialog(parent), m_defaults(defaults),
      m_chooser(chooser ? std::move(chooser) : FileChooser(chooseWithDialog))
{
    setWindowTitle(QStringLiteral("Settings"));
    setMinimumWidth(560); // room for a tile address or a file's path
    auto *outer = new QVBoxLayout(this);
    auto *map = new QGroupBox(QStringLiteral("Map"), this);
    outer->addWidget(map);
    auto *form = new QFormLayout(map);

    m_online = new QCheckBox(QStringLiteral("Use online map services"), map);
    form->addRow(m_online);

    m_source = new QComboBox(map);
    // Each item's data is the source's stored name, so load and the activated handler match
    // entries by stored value, not by position.
    m_source->addItem(QStringLiteral("OpenStreetMap"), sourceChoiceName(SourceChoice::openStreetMap));
    m_source->addItem(QStringLiteral("Other tile server"), sourceChoiceName(SourceChoice::custom));
    m_source->addItem(QStringLiteral("MBTiles file"), sourceChoiceName(SourceChoice::mbtiles));
    m_source->addItem(QStringLiteral("None (grid only)"), sourceChoiceName(SourceChoice::none));
    form->addRow(QStringLiteral("Street map:"), m_source);

    m_template = new QLineEdit(map);
    m_template->setPlaceholderText(QStringLiteral("https://tiles.example/{z}/{x}/{y}.png"));
    form->addRow(QStringLiteral("Tile address:"), m_template);

    auto *fileRow = new QHBoxLayout;
    m_file = new QLineEdit(map);
    // Read-only: the path changes only through the chooser.
    m_file->setReadOnly(true);
    m_file->setPlaceholderText(QStringLiteral("No file chosen"));
    m_choose = new QPushButton(QStringLiteral("Choose…"), map);
    // Return in a text field finishes the edit; it must not press this button.
    m_choose->setAutoDefault(false);
    fileRow->addWidget(m_file, 1);
    fileRow->addWidget(m_choose);
    form->addRow(QStringLiteral("MBTiles file:"), fileRow);

    m_geocoder = new QLineEdit(map);
    m_geocoder->setPlaceholderText(NominatimGeocoder::openStreetMapBaseUrl());
    form->addRow(QStringLiteral("Address lookup:"), m_geocoder);

    m_problem = new QLabel(map);
    m_problem->setTextFormat(Qt::PlainText);
    m_problem->setWordWrap(true);
    form->addRow(m_problem);

    m_attribution = new QLabel(map);
    m_attribution->setTextFormat(Qt::PlainText);
    m_attribution->setWordWrap(true);
    m_attribution->setText(
        QStringLiteral("Map data © OpenStreetMap contributors. Online, tiles and addresses are fetched as "
                       "the maps need them "
                       "and kept in the cache folder; switched off, only what is kept there is shown."));
    form->addRow(m_attribution);

    m_moments = new MomentSettingsBox(m_defaults, this);
    outer->addWidget(m_moments);
    // Every change is stored as it is made, so the window has nothing to confirm: Close (and
    // Escape, which a dialog takes as its reject) only puts it away.
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    outer->addWidget(m_buttons);

    applyInks();
    load();

    connect(m_online, &QCheckBox::toggled, this, [this](bool on) {
        m_defaults.setBool(QString::fromLatin1(useOnlineServicesKey), on);
        // The value is stored before refresh(), because refresh() reads the stored settings, not
        // the widgets.
        refresh();
    });
    connect(m_source, &QComboBox::activated, this, [this](int index) {
        m_defaults.setString(QString::fromLatin1(tileSourceKey), m_source->itemData(index).toString());
        refresh();
    });
    // editingFinished fires on Return or when focus leaves the field. Text is trimmed before it is
    // stored.
    connect(m_template, &QLineEdit::editingFinished, this, [this] {
        m_defaults.setString(QString::fromLatin1(tileTemplateKey), m_template->text().trimmed());
        refresh();
    });
    connect(m_geocoder, &QLineEdit::editingFinished, this, [this] {
        m_defaults.setString(QString::fromLatin1(geocoderURLKey), m_geocoder->text().trimmed());
        refresh();
    });
    connect(m_choose, &QPushButton::clicked, this, [this] {
        // The QPointer catches a window that is gone before the chooser answers. A cancel
        // (nullopt) changes nothing.
        m_chooser(this, [self = QPointer<SettingsWindow>(this)](std::optional<QString> file) {
            if (!self || !file)
                return;
            self->m_defaults.setString(QString::fromLatin1(mbtilesPathKey), *file);
            // Choosing a file also switches the source to MBTiles. load() then shows both changes
            // and re-runs refresh().
            self->m_defaults.setString(QString::fromLatin1(tileSourceKey),
                                       sourceChoiceName(SourceChoice::mbtiles));
            self->load();
        });
    });
}

void SettingsWindow::load()
{
    // Blocking these signals keeps load's own setters from writing back to the defaults. m_file
    // has no handler to block.
    const QSignalBlocker a(m_online), b(m_source), c(m_template), d(m_geocoder);
    m_online->setChecked(useOnlineServices(m_defaults));
    // An unknown stored source makes findData return -1, which falls back to the first item.
    m_source->setCurrentIndex(std::max(0, m_source->findData(sourceChoiceName(sourceChoice(m_defaults)))));
    m_template->setText(m_defaults.string(QString::fromLatin1(tileTemplateKey)).value_or(QString()));
    m_file->setText(m_defaults.string(QString::fromLatin1(mbtilesPathKey)).value_or(QString()));
    m_geocoder->setText(geocoderUrl(m_defaults));
    refresh();
}

void SettingsWindow::refresh()
{
    const SourceChoice choice = sourceChoice(m_defaults);
    const bool online = useOnlineServices(m_defaults);
    m_template->setEnabled(choice == SourceChoice::custom);
    m_file->setEnabled(choice == SourceChoice::mbtiles);
    // The Choose button stays enabled for every source, because a chosen file switches the source
    // itself.
    m_choose->setEnabled(true);
    m_geocoder->setEnabled(online);
    QString problem;
    // Only one problem is shown, checked in this order: an unusable tile template under "custom",
    // then a missing file under MBTiles, then an unusable lookup address. An empty lookup address
    // is never flagged.
    if (choice == SourceChoice::custom &&
        !MapTileSource::isUsableTemplate(
            m_defaults.string(QString::fromLatin1(tileTemplateKey)).value_or(QString())))
        problem =
            QStringLiteral("The tile address must start with http:// or https:// and hold {z}, {x} and {y}; "
                           "until then the map shows the grid.");
    else if (choice == SourceChoice::mbtiles && m_file->text().isEmpty())
        problem = QStringLiteral("Choose an MBTiles file; until then the map shows the grid.");
    else if (!NominatimGeocoder::isUsableBaseUrl(geocoderUrl(m_defaults)) &&
             !geocoderUrl(m_defaults).isEmpty())
        problem = QStringLiteral("The address lookup must be an http:// or https:// address.");
    m_problem->setText(problem);
    m_problem->setVisible(!problem.isEmpty());
    fitHeight();
}

void SettingsWindow::fitHeight()
{
    // A wrapped text's lines depend on the width, which the window's minimum size does not follow:
    // without this a problem shown squeezes the credit under it into the lines it had.
    if (!isVisible() || !layout())
        return;
    // activate() first, so the problem label's new visibility counts in the sizes read next.
    layout()->activate();
    const int needed = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width())
                                                     : layout()->totalMinimumSize().height();
    // The window only grows here, never shrinks.
    if (height() < needed)
        resize(width(), needed);
}

void SettingsWindow::changeEvent(QEvent *event)
{
    // A palette change, such as a switch to a dark theme, recomputes the inks against the new
    // colours.
    QDialog::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyInks();
}

void SettingsWindow::applyInks()
{
    // The problem in red, and the fields' placeholders, as far off what they lie on as text must
    // be. The sections' boxes lay a faint shade over the window (Fusion's about 4% black).
    const QPalette &pal = palette();
    // An alpha of 10 out of 255 is about 4% black laid over the window colour.
    const QColor boxSurface = contrast::over(QColor(0, 0, 0, 10), pal.color(QPalette::Window));
    QPalette problem = m_problem->palette();
    // The red is adjusted twice: first against the window, then against the shaded box surface, so
    // it stays readable on both.
    problem.setColor(QPalette::WindowText, contrast::readable(contrast::readable(QColor(0xd9, 0x53, 0x4f),
                                                                                 pal.color(QPalette::Window)),
                                                              boxSurface));
    m_problem->setPalette(problem);
    for (QLineEdit *field : {m_template, m_file, m_geocoder}) {
        QPalette own = field->palette();
        // Placeholders are measured against Base, the colour behind a field's text.
        own.setColor(QPalette::PlaceholderText,
                     contrast::readable(pal.color(QPalette::PlaceholderText), pal.color(QPalette::Base)));
        field->setPalette(own);
    }
}

void SettingsWindow::done(int result)
{
    // An address typed but not yet finished (no Return, no focus change) is kept, as it would be
    // by leaving the field.
    const QString tiles = m_template->text().trimmed();
    // Only enabled fields are saved, so a template typed while another source is chosen is not
    // stored. Equal values are skipped.
    if (m_template->isEnabled() &&
        tiles != m_defaults.string(QString::fromLatin1(tileTemplateKey)).value_or(QString()))
        m_defaults.setString(QString::fromLatin1(tileTemplateKey), tiles);
    const QString geocoder = m_geocoder->text().trimmed();
    if (m_geocoder->isEnabled() && geocoder != geocoderUrl(m_defaults))
        m_defaults.setString(QString::fromLatin1(geocoderURLKey), geocoder);
    // The base done() runs last, after any unfinished edits have been stored.
    QDialog::done(result);
}
