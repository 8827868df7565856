/*
 * Builds the dialog's list and buttons, fills the list from the state's rows and writes each tick
 * and move back to the state. itemChanged sets a row's check, and moveCurrent asks the state where
 * the row goes, then rebuilds the list through fill. refresh reads the state to enable the move
 * buttons and OK. Signals are blocked while fill rebuilds, so filling never echoes back into the
 * state; refresh runs once afterwards.
 */
#include "ui/export/ExportCameraChooser.h"

#include "ui/export/ExportSheetText.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

ExportCameraChooser::ExportCameraChooser(ExportCameraChooserState state, QWidget *parent)
    : QDialog(parent), m_state(std::move(state))
{
    using exportsheettext::TextStyle;
    setWindowTitle(QStringLiteral("Choose Cameras"));
    setMinimumWidth(380);
    auto *sheet = new QVBoxLayout(this);
    sheet->setContentsMargins(24, 24, 24, 24);
    sheet->setSpacing(16);

    auto *title = exportsheettext::label(QStringLiteral("Choose Cameras"), TextStyle::headline);
    title->setAlignment(Qt::AlignHCenter);
    sheet->addWidget(title);
    auto *hint = exportsheettext::label(
        QStringLiteral("Tick the cameras to show. Their tiles follow this order, left to right, then top to "
                       "bottom."),
        TextStyle::caption, exportsheettext::secondaryText());
    hint->setWordWrap(true);
    sheet->addWidget(hint);

    auto *body = new QHBoxLayout;
    body->setSpacing(12);
    m_list = new QListWidget;
    m_list->setObjectName(QStringLiteral("exportCameraList"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Every camera in view without scrolling, with room between the rows.
    m_list->setSpacing(2);
    body->addWidget(m_list, 1);
    auto *moves = new QVBoxLayout;
    moves->setSpacing(6);
    m_up = new QPushButton(QStringLiteral("Move Up"));
    m_up->setToolTip(QStringLiteral("Move the camera up (Alt+Up)"));
    m_down = new QPushButton(QStringLiteral("Move Down"));
    m_down->setToolTip(QStringLiteral("Move the camera down (Alt+Down)"));
    for (QPushButton *b : {m_up, m_down}) {
        b->setAutoDefault(false);
        // The list keeps the keyboard: a click moves the row and leaves the focus where it was.
        b->setFocusPolicy(Qt::NoFocus);
        moves->addWidget(b);
    }
    moves->addStretch(1);
    body->addLayout(moves);
    sheet->addLayout(body, 1);

    auto *footer = new QHBoxLayout;
    m_cancel = new QPushButton(QStringLiteral("Cancel"));
    m_cancel->setAutoDefault(false);
    m_ok = new QPushButton(QStringLiteral("OK"));
    // OK is the default, so Return presses it; Cancel and the move buttons are not auto-default
    // and never take Return.
    m_ok->setDefault(true);
    footer->addWidget(m_cancel);
    footer->addStretch(1);
    footer->addWidget(m_ok);
    sheet->addLayout(footer);

    connect(m_up, &QPushButton::clicked, this, [this] { moveCurrent(-1); });
    connect(m_down, &QPushButton::clicked, this, [this] { moveCurrent(+1); });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Accepts only when the state allows it, whatever the button shows.
    connect(m_ok, &QPushButton::clicked, this, [this] {
        if (m_state.okEnabled())
            accept();
    });
    connect(m_list, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
        // The item's row is the state's row, as fill adds the items in the rows' order.
        m_state.setChecked(m_list->row(item), item->checkState() == Qt::Checked);
        refresh();
    });
    // The move buttons follow the current row as it changes.
    connect(m_list, &QListWidget::currentRowChanged, this, &ExportCameraChooser::refresh);

    // Alt+Up and Alt+Down move the current camera where the keyboard is: in the list.
    m_list->installEventFilter(this);

    fill(0);
    m_list->setFocus();
    // Called after fill, so row 0 exists when there are rows. With 4 rows, a hint of 20 and
    // spacing 2, each row takes 24, giving 96 plus twice the frame plus 4. With no rows only the
    // frame and 4 remain.
    const int rowHeight = std::max(m_list->sizeHintForRow(0), 16) + 2 * m_list->spacing();
    m_list->setMinimumHeight(int(m_state.rows.size()) * rowHeight + 2 * m_list->frameWidth() + 4);
}

bool ExportCameraChooser::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        auto *key = static_cast<QKeyEvent *>(event);
        // The keypad flag is masked; any modifier besides Alt fails the test.
        const bool alt = (key->modifiers() & ~Qt::KeypadModifier) == Qt::AltModifier;
        if (alt && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
            // Taken from the shortcuts too, so no menu or window shortcut sees the keys.
            if (event->type() == QEvent::KeyPress)
                moveCurrent(key->key() == Qt::Key_Up ? -1 : +1);
            event->accept();
            // Accepting ShortcutOverride without filtering it makes Qt deliver the keys as a
            // KeyPress instead of a shortcut. That KeyPress is then taken here, so the list never
            // sees it either.
            return event->type() == QEvent::KeyPress;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void ExportCameraChooser::fill(int current)
{
    {
        // Clearing and adding checked items would emit itemChanged and currentRowChanged on a
        // half-built list and call setChecked on it.
        const QSignalBlocker quiet(m_list);
        m_list->clear();
        for (const ExportCameraChooserState::Row &r : m_state.rows) {
            auto *item = new QListWidgetItem(r.label);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            item->setCheckState(r.checked ? Qt::Checked : Qt::Unchecked);
            m_list->addItem(item);
        }
        if (!m_state.rows.empty())
            m_list->setCurrentRow(std::clamp(current, 0, int(m_state.rows.size()) - 1));
    }
    refresh();
}

void ExportCameraChooser::moveCurrent(int delta)
{
    const int row = m_list->currentRow();
    // An unchanged index leaves the list as it is.
    const int to = m_state.move(row, delta);
    if (to != row)
        fill(to);
}

void ExportCameraChooser::refresh()
{
    const int row = m_list->currentRow();
    m_up->setEnabled(m_state.canMoveUp(row));
    m_down->setEnabled(m_state.canMoveDown(row));
    m_ok->setEnabled(m_state.okEnabled());
}
