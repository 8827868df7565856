/*
 * Builds the content of the send popover as a two-page QStackedWidget: page 0 holds the reel list,
 * an inline replace prompt and the button bar, and page 1 holds the new-reel form. The state lives
 * in m_selectedID, m_isCreatingNew, m_duplicateTargetID and m_newName. Each action changes that
 * state and calls rebuild(), which picks the page, enables Add, shows or hides the prompt and
 * recreates the rows from the store. Store changes reach rebuild through a queued connection.
 * Storing or cancelling ends in dismiss(); after that, m_dismissed turns rebuild and the storing
 * actions into no-ops.
 */
#include "ui/highlights/SendToCompilationSheet.h"

#include "highlights/CompilationStore.h"
#include "ui/common/TintedIcons.h"
#include "ui/highlights/ReelEditorText.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{
// `inset` is applied to both sides: 0 under the title and above the bar, 14 between the reel rows.
QFrame *sendSheetDivider(QWidget *parent, int inset = 0)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(
        QStringLiteral("color: rgba(128,128,128,70); margin-left: %1px; margin-right: %1px;").arg(inset));
    return line;
}
} // namespace

SendToCompilationSheet::SendToCompilationSheet(CompilationStore &store, CompilationClip clip, QWidget *parent)
    : QWidget(parent), m_store(store), m_clip(std::move(clip))
{
    setFixedWidth(300);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *title = new QLabel(QStringLiteral("Send to Highlights"), this);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    title->setContentsMargins(16, 16, 16, 10);
    layout->addWidget(title);
    layout->addWidget(sendSheetDivider(this));

    m_pages = new QStackedWidget(this);
    // The reel list.
    auto *list = new QWidget(m_pages);
    auto *listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    m_scroll = new QScrollArea(list);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    // Created without a parent; setWidget hands it to the scroll area, which then owns it.
    m_rows = new QWidget;
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    m_scroll->setWidget(m_rows);
    listLayout->addWidget(m_scroll);
    // The replace prompt, inside the sheet.
    m_prompt = new QFrame(list);
    m_prompt->setObjectName(QStringLiteral("replacePrompt"));
    auto *prompt = new QVBoxLayout(m_prompt);
    prompt->setContentsMargins(14, 10, 14, 10);
    auto *promptTitle = new QLabel(QStringLiteral("Already in Highlight Reel"), m_prompt);
    promptTitle->setFont(headline);
    prompt->addWidget(promptTitle);
    auto *promptText = new QLabel(reeleditortext::replacePrompt(m_clip.displayName()), m_prompt);
    // Plain text, so a clip name containing markup is shown literally.
    promptText->setTextFormat(Qt::PlainText);
    promptText->setWordWrap(true);
    prompt->addWidget(promptText);
    auto *promptButtons = new QHBoxLayout;
    promptButtons->addStretch();
    auto *replace = new QPushButton(QStringLiteral("Replace"), m_prompt);
    replace->setObjectName(QStringLiteral("replaceButton"));
    auto *keep = new QPushButton(QStringLiteral("Cancel"), m_prompt);
    keep->setObjectName(QStringLiteral("replaceCancel"));
    connect(replace, &QPushButton::clicked, this, &SendToCompilationSheet::replaceInSelectedReel);
    connect(keep, &QPushButton::clicked, this, &SendToCompilationSheet::cancelReplace);
    promptButtons->addWidget(replace);
    promptButtons->addWidget(keep);
    prompt->addLayout(promptButtons);
    // The prompt sits between the list and the button bar, and rebuild alone decides whether it is
    // visible.
    listLayout->addWidget(m_prompt);
    listLayout->addWidget(sendSheetDivider(list));
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(12, 12, 12, 12);
    bar->setSpacing(10);
    auto *newReel = new QPushButton(QStringLiteral("New Highlight Reel\u2026"), list);
    newReel->setFlat(true);
    newReel->setObjectName(QStringLiteral("newReel"));
    QFont callout = newReel->font();
    callout.setPointSizeF(callout.pointSizeF() * 0.92);
    newReel->setFont(callout);
    newReel->setStyleSheet(
        QStringLiteral("QPushButton { border: none; padding: 2px 0px; text-align: left; }"));
    connect(newReel, &QPushButton::clicked, this, &SendToCompilationSheet::showNewForm);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), list);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &SendToCompilationSheet::cancel);
    m_add = new QPushButton(QStringLiteral("Add"), list);
    m_add->setObjectName(QStringLiteral("addButton"));
    m_add->setDefault(true);
    connect(m_add, &QPushButton::clicked, this, &SendToCompilationSheet::addToSelectedReel);
    // The bar is 300 points wide: the two buttons take their text's width only.
    for (QPushButton *b : {cancel, m_add})
        b->setFixedWidth(b->fontMetrics().horizontalAdvance(b->text()) + 28);
    bar->addWidget(newReel);
    bar->addStretch();
    bar->addWidget(cancel);
    bar->addWidget(m_add);
    listLayout->addLayout(bar);
    m_pages->addWidget(list);

    // The new-reel form.
    auto *form = new QWidget(m_pages);
    auto *formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(0, 12, 0, 12);
    formLayout->setSpacing(10);
    m_nameField = new QLineEdit(form);
    m_nameField->setPlaceholderText(QStringLiteral("Highlight reel name"));
    // textEdited fires only on user edits, not on rebuild's setText, so the proposed name is
    // written into m_newName by rebuild itself.
    connect(m_nameField, &QLineEdit::textEdited, this, &SendToCompilationSheet::setNewName);
    auto *fieldRow = new QHBoxLayout;
    fieldRow->setContentsMargins(14, 0, 14, 0);
    fieldRow->addWidget(m_nameField);
    formLayout->addLayout(fieldRow);
    auto *formBar = new QHBoxLayout;
    formBar->setContentsMargins(14, 0, 14, 0);
    m_back = new QPushButton(QStringLiteral("Back"), form);
    m_back->setFlat(true);
    m_back->setAutoDefault(false);
    connect(m_back, &QPushButton::clicked, this, &SendToCompilationSheet::back);
    auto *formCancel = new QPushButton(QStringLiteral("Cancel"), form);
    formCancel->setAutoDefault(false);
    connect(formCancel, &QPushButton::clicked, this, &SendToCompilationSheet::cancel);
    auto *create = new QPushButton(reeleditortext::verbatimMenuText(QStringLiteral("Create & Add")), form);
    create->setObjectName(QStringLiteral("createButton"));
    connect(create, &QPushButton::clicked, this, &SendToCompilationSheet::createReelAndAdd);
    // Return in the field reaches the sheet's own Return (the default action): the field has no
    // commit action of its own, so one Return stores one reel.
    formBar->addWidget(m_back);
    formBar->addStretch();
    formBar->addWidget(formCancel);
    formBar->addWidget(create);
    formLayout->addLayout(formBar);
    m_pages->addWidget(form);
    layout->addWidget(m_pages);

    // Queued, so store changes made by this sheet's own actions (addClip, createCompilation) come
    // back after the action has finished rather than in the middle of it.
    connect(&m_store, &CompilationStore::compilationsChanged, this, &SendToCompilationSheet::rebuild,
            Qt::QueuedConnection);
    // The first rebuild opens on the form when the store has no reels.
    rebuild();
}

bool SendToCompilationSheet::showsForm() const
{
    return m_store.compilations().empty() || m_isCreatingNew;
}

std::vector<SendToCompilationSheet::RowText> SendToCompilationSheet::rows() const
{
    std::vector<RowText> rows;
    for (const Compilation &reel : m_store.compilations())
        rows.push_back({reel.name, reeleditortext::clipCountText(static_cast<int>(reel.clips.size())),
                        m_selectedID && *m_selectedID == reel.id});
    return rows;
}

void SendToCompilationSheet::rebuild()
{
    // Once dismissed, the sheet no longer rebuilds, even when the queued store change from its own
    // send arrives.
    if (m_dismissed)
        return;
    const bool form = showsForm();
    m_pages->setCurrentIndex(form ? 1 : 0);
    // Only the switch into the form resets the name. Later rebuilds while the form stays up (store
    // changes, for example) keep what the user typed.
    if (form && !m_wasShowingForm) {
        // The form always opens on the proposed name.
        m_newName = QStringLiteral("My Highlights");
        m_nameField->setText(m_newName);
        m_nameField->selectAll();
        m_nameField->setFocus();
    }
    m_wasShowingForm = form;
    // With no reels the form is forced, and there is no list to go back to, so Back is hidden.
    m_back->setVisible(!m_store.compilations().empty());
    m_add->setEnabled(m_selectedID.has_value());
    // The prompt is visible exactly while a duplicate target is pending.
    m_prompt->setVisible(m_duplicateTargetID.has_value());

    // Rows go later: the row whose click led here is still inside its own signal.
    while (QLayoutItem *item = m_rowsLayout->takeAt(0)) {
        if (QWidget *row = item->widget()) {
            row->hide();
            row->deleteLater();
        }
        delete item;
    }
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    for (const Compilation &reel : m_store.compilations()) {
        auto *row = new QToolButton(m_rows);
        row->setObjectName(QStringLiteral("reelRow"));
        row->setAutoRaise(true);
        row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto *content = new QHBoxLayout(row);
        content->setContentsMargins(14, 8, 14, 8);
        auto *icon = new QLabel(row);
        icon->setPixmap(tintedicons::icon(QStringLiteral("film.stack"), secondary, 14).pixmap(18, 14));
        content->addWidget(icon);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *name = new QLabel(reel.name, row);
        name->setTextFormat(Qt::PlainText);
        auto *count = new QLabel(reeleditortext::clipCountText(static_cast<int>(reel.clips.size())), row);
        QFont small = count->font();
        small.setPointSizeF(small.pointSizeF() * 0.8);
        count->setFont(small);
        QPalette p = count->palette();
        p.setColor(QPalette::WindowText, secondary);
        count->setPalette(p);
        texts->addWidget(name);
        texts->addWidget(count);
        content->addLayout(texts);
        content->addStretch();
        if (m_selectedID && *m_selectedID == reel.id) {
            auto *check = new QLabel(row);
            check->setPixmap(
                tintedicons::icon(QStringLiteral("checkmark"), palette().color(QPalette::Highlight), 13)
                    .pixmap(16, 13));
            content->addWidget(check);
        }
        // The button's own size hint comes from its text and icon, both empty here, so the height
        // is taken from the content layout.
        row->setMinimumHeight(content->sizeHint().height());
        // The id is copied for the lambda, since `reel` refers into the store's list, which may
        // change before a click.
        const QUuid id = reel.id;
        connect(row, &QToolButton::clicked, this, [this, id] { selectReel(id); });
        m_rowsLayout->addWidget(row);
        QFrame *divider = sendSheetDivider(m_rows, 14);
        m_rowsLayout->addWidget(divider);
        // Shown now, so the list's height below counts them while the sheet is on screen.
        row->show();
        divider->show();
    }
    m_rows->adjustSize();
    // The list grows with its rows up to 200 px, then scrolls.
    m_scroll->setFixedHeight(std::min(200, m_rows->sizeHint().height()));
    adjustSize();
    // The popover holding the sheet grows and shrinks with it, so the replace prompt never
    // pushes the button bar out of sight.
    if (QWidget *holder = window(); holder != this && holder->isVisible())
        holder->adjustSize();
}

void SendToCompilationSheet::selectReel(const QUuid &id)
{
    if (m_dismissed)
        return;
    m_selectedID = id;
    // The prompt asked about the reel selected before; choosing another one withdraws it.
    m_duplicateTargetID.reset();
    rebuild();
}

void SendToCompilationSheet::showNewForm()
{
    m_isCreatingNew = true;
    rebuild();
}

void SendToCompilationSheet::back()
{
    m_isCreatingNew = false;
    rebuild();
}

void SendToCompilationSheet::setNewName(const QString &name)
{
    // Only records the text; nothing is rebuilt, so typing keeps focus and selection.
    m_newName = name;
}

void SendToCompilationSheet::addToSelectedReel()
{
    if (m_dismissed)
        return;
    // Return can reach this with nothing selected or while the form shows; neither stores
    // anything.
    if (!m_selectedID || showsForm())
        return;
    // A duplicate stores nothing: it remembers the target and shows the prompt, and Replace then
    // acts on that reel.
    if (m_store.containsClip(m_clip, *m_selectedID)) {
        m_duplicateTargetID = m_selectedID;
        rebuild();
        return;
    }
    m_store.addClip(m_clip, *m_selectedID);
    dismiss();
}

void SendToCompilationSheet::replaceInSelectedReel()
{
    if (m_dismissed)
        return;
    if (!m_duplicateTargetID)
        return;
    // Copied before the reset below clears it.
    const QUuid target = *m_duplicateTargetID;
    // The replace path goes through sendClip, not addClip.
    m_store.sendClip(m_clip, target);
    m_duplicateTargetID.reset();
    dismiss();
}

void SendToCompilationSheet::cancelReplace()
{
    // The selection stays, nothing is stored, and the sheet remains open on the list.
    m_duplicateTargetID.reset();
    rebuild();
}

void SendToCompilationSheet::createReelAndAdd()
{
    if (m_dismissed)
        return;
    // An empty or whitespace-only name falls back to the proposed one: "   " becomes "My
    // Highlights".
    QString name = m_newName.trimmed();
    if (name.isEmpty())
        name = QStringLiteral("My Highlights");
    // The reel is created first, so its id is known for the add.
    const Compilation reel = m_store.createCompilation(name);
    m_store.addClip(m_clip, reel.id);
    dismiss();
}

void SendToCompilationSheet::cancel()
{
    dismiss();
}

void SendToCompilationSheet::dismiss()
{
    if (m_dismissed)
        return;
    // dismissed() is emitted at most once, however many paths (Add, Replace, Create, Cancel,
    // Escape) reach here.
    m_dismissed = true;
    emit dismissed();
}

void SendToCompilationSheet::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        // Escape withdraws a pending prompt first; only a second Escape cancels the whole sheet.
        if (m_duplicateTargetID)
            cancelReplace();
        else
            cancel();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Return follows what is on screen: Replace while the prompt shows, otherwise Create & Add
        // on the form, otherwise Add.
        if (m_duplicateTargetID)
            replaceInSelectedReel();
        else if (showsForm())
            createReelAndAdd();
        else
            addToSelectedReel();
        return;
    }
    // All other keys keep the default QWidget handling.
    QWidget::keyPressEvent(event);
}
