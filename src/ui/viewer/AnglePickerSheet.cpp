/*
 * A dialog around an AnglePickerViewModel it owns. The constructor builds the title, camera row,
 * video picture, slider, time labels and transport row, and wires each control to the model.
 * refresh redraws every control whenever the model emits changed. Keys reach handleKey both
 * through a KeyEventCatcher and through keyPressEvent, and handleKey carries out what
 * anglepickerkeys::handleKeyDown decides. Wheel events over the video become scroll scrubs through
 * eventFilter. leaveScreen acts only once, whether called from finished, hideEvent or the
 * destructor: it pauses the player and removes its time observer.
 */
#include "ui/viewer/AnglePickerSheet.h"

#include "platform/drawing/SystemColors.h"
#include "ui/common/TintedIcons.h"
#include "ui/common/VideoView.h"
#include "ui/viewer/KeyEventCatcher.h"
#include "ui/viewer/KeyPress.h"
#include "viewer/AnglePickerViewModel.h"

#include <QButtonGroup>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace
{

const QColor kPickerPrimary(235, 235, 245);
// The primary colour at alpha 153 of 255, about 60% opacity.
const QColor kPickerSecondary(235, 235, 245, 153);

QIcon symbol(const QString &name, const QColor &colour = kPickerPrimary, double size = 16)
{
    return tintedicons::icon(name, colour, size);
}

QFrame *line(QWidget *parent, QFrame::Shape shape)
{
    auto *l = new QFrame(parent);
    l->setFrameShape(shape);
    l->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.14);"));
    // Vertical dividers get a fixed 20-point height, so they do not set the transport row's
    // height.
    if (shape == QFrame::VLine)
        l->setFixedHeight(20);
    return l;
}

QToolButton *toolButton(QWidget *parent, const QString &sym, const QString &help = QString())
{
    auto *b = new QToolButton(parent);
    b->setIcon(symbol(sym));
    b->setIconSize(QSize(16, 16));
    b->setToolTip(help);
    // Buttons never take focus; a focused button would take keys such as space itself, and those
    // keys belong to the sheet's key table.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

} // namespace

AnglePickerSheet::AnglePickerSheet(std::unique_ptr<AnglePickerViewModel> model, float frameRate,
                                   QWidget *parent)
    : QDialog(parent), m_model(std::move(model)), m_frameRate(frameRate)
{
    setWindowTitle(QStringLiteral("Angle Picker"));
    setMinimumWidth(560);
    setMaximumWidth(800);
    resize(640, 560);
    setStyleSheet(
        QStringLiteral("AnglePickerSheet { background: #262628; } QLabel { color: #ebebf5; }"
                       // The bordered buttons of a dark sheet.
                       " QToolButton { color: #ebebf5; background: rgba(255,255,255,0.10); border: 1px solid "
                       "rgba(255,255,255,0.14); border-radius: 5px; padding: 3px 8px; }"
                       " QToolButton:pressed { background: rgba(255,255,255,0.22); }"
                       " QToolButton::menu-indicator { image: none; width: 0; }"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Title bar.
    auto *title = new QHBoxLayout;
    title->setContentsMargins(16, 12, 16, 12);
    auto *heading = new QLabel(QStringLiteral("Angle Picker"), this);
    QFont f = font();
    f.setPixelSize(15);
    f.setWeight(QFont::DemiBold);
    heading->setFont(f);
    title->addWidget(heading);
    title->addStretch(1);
    // Built like any tool button, then given a larger secondary-coloured icon and drawn flat.
    auto *close = toolButton(this, QStringLiteral("xmark.circle.fill"));
    close->setIcon(symbol(QStringLiteral("xmark.circle.fill"), kPickerSecondary, 18));
    close->setIconSize(QSize(18, 18));
    close->setAutoRaise(true);
    close->setStyleSheet(
        QStringLiteral("QToolButton { background: transparent; border: none; padding: 0; }"));
    // Only reports through onDismiss; closing the sheet is left to whoever set the callback.
    connect(close, &QToolButton::clicked, this, [this] {
        if (onDismiss)
            onDismiss();
    });
    title->addWidget(close);
    column->addLayout(title);
    column->addWidget(line(this, QFrame::HLine));

    // Camera picker.
    m_cameraPicker = new QWidget(this);
    m_cameraRow = new QHBoxLayout(m_cameraPicker);
    m_cameraRow->setContentsMargins(16, 8, 16, 8);
    m_cameraRow->setSpacing(0);
    m_cameraRow->addWidget(new QLabel(QStringLiteral("Angle"), m_cameraPicker));
    m_cameraRow->addSpacing(8);
    m_cameraGroup = new QButtonGroup(this);
    m_cameraGroup->setExclusive(true);
    // Button ids are indices into m_cameraLabels, as assigned in rebuildCameraPicker; the bounds
    // check drops any id outside the list.
    connect(m_cameraGroup, &QButtonGroup::idClicked, this, [this](int id) {
        if (id >= 0 && id < m_cameraLabels.size())
            m_model->select(m_cameraLabels.at(id));
    });
    column->addWidget(m_cameraPicker);
    column->addWidget(line(this, QFrame::HLine));

    // Picture, on black; the view fits the frame inside itself.
    m_picture = new QWidget(this);
    m_picture->setStyleSheet(QStringLiteral("background: black;"));
    m_picture->setAttribute(Qt::WA_StyledBackground);
    m_picture->setMinimumHeight(315);
    auto *pictureLayout = new QVBoxLayout(m_picture);
    pictureLayout->setContentsMargins(0, 0, 0, 0);
    m_video = new VideoView(m_picture);
    // The filter lets eventFilter turn wheel events over the picture into scroll scrubs.
    m_video->installEventFilter(this);
    pictureLayout->addWidget(m_video);
    column->addWidget(m_picture, 1);

    // Position slider.
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setFocusPolicy(Qt::NoFocus);
    // The slider counts milliseconds; m_sliderUpdating is set while refresh moves it, so that
    // refresh does not seek the player back to the slider's rounded value.
    connect(m_slider, &QSlider::valueChanged, this, [this](int ms) {
        if (!m_sliderUpdating)
            m_model->seek(MediaTime::fromSeconds(ms / 1000.0, 600));
    });
    auto *sliderRow = new QHBoxLayout;
    sliderRow->setContentsMargins(16, 8, 16, 0);
    sliderRow->addWidget(m_slider);
    column->addLayout(sliderRow);

    // Time row.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    auto label = [&](const QString &style) {
        auto *l = new QLabel(this);
        l->setFont(mono);
        l->setStyleSheet(style);
        return l;
    };
    m_time = label(QStringLiteral("color: rgba(235,235,245,0.6);"));
    // In and Out labels use the same yellow and orange that refresh gives the set-In and set-Out
    // icons while a point is set.
    m_in = label(QStringLiteral("color: %1;").arg(systemcolors::yellow().name()));
    m_out = label(QStringLiteral("color: %1;").arg(systemcolors::orange().name()));
    m_duration = label(QStringLiteral("color: rgba(235,235,245,0.6);"));
    auto *times = new QHBoxLayout;
    times->setContentsMargins(16, 4, 16, 0);
    times->addWidget(m_time);
    times->addStretch(1);
    times->addWidget(m_in);
    times->addSpacing(8);
    times->addWidget(m_out);
    times->addStretch(1);
    times->addWidget(m_duration);
    column->addLayout(times);
    column->addSpacing(8);
    column->addWidget(line(this, QFrame::HLine));

    // Transport row.
    auto *transport = new QHBoxLayout;
    transport->setContentsMargins(16, 12, 16, 12);
    transport->setSpacing(12);
    m_back = toolButton(this, QStringLiteral("gobackward.10"));
    connect(m_back, &QToolButton::clicked, this,
            [this] { m_model->seek(anglepickerkeys::tenSecondJumpTarget(state(), false)); });
    m_play = toolButton(this, QStringLiteral("play.fill"));
    connect(m_play, &QToolButton::clicked, this, [this] { m_model->togglePlay(); });
    m_forward = toolButton(this, QStringLiteral("goforward.10"));
    connect(m_forward, &QToolButton::clicked, this,
            [this] { m_model->seek(anglepickerkeys::tenSecondJumpTarget(state(), true)); });
    m_setIn = toolButton(this, QStringLiteral("chevron.left.to.line"), QStringLiteral("Set In Point"));
    connect(m_setIn, &QToolButton::clicked, this, [this] { m_model->setInPoint(m_model->currentTime()); });
    m_setOut = toolButton(this, QStringLiteral("chevron.right.to.line"), QStringLiteral("Set Out Point"));
    connect(m_setOut, &QToolButton::clicked, this, [this] { m_model->setOutPoint(m_model->currentTime()); });
    m_clear = toolButton(this, QStringLiteral("xmark.circle"), QStringLiteral("Clear In/Out"));
    connect(m_clear, &QToolButton::clicked, this, [this] { m_model->clearInOut(); });
    m_speed = toolButton(this, QStringLiteral("speedometer"));
    m_speed->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_speed->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(m_speed);
    // One menu entry per value in kSpeeds, labelled as the button itself is labelled in refresh.
    for (const float speed : anglepickerkeys::kSpeeds)
        menu->addAction(anglepickerkeys::speedText(speed), this, [this, speed] { m_model->setSpeed(speed); });
    m_speed->setMenu(menu);
    m_add = new QPushButton(symbol(QStringLiteral("plus.rectangle.on.rectangle"), Qt::white),
                            QStringLiteral("Add to Sequence"), this);
    // Keeps Add from acting as the dialog's auto-default button, which a press of Return could
    // otherwise trigger.
    m_add->setAutoDefault(false);
    m_add->setFocusPolicy(Qt::NoFocus);
    m_add->setStyleSheet(QStringLiteral("QPushButton { background: #0a84ff; color: white; border-radius: 6px;"
                                        " padding: 5px 12px; } QPushButton:disabled { background: "
                                        "rgba(255,255,255,0.08); color: rgba(235,235,245,0.3); }"));
    connect(m_add, &QPushButton::clicked, this, &AnglePickerSheet::addToSequence);
    for (QWidget *w : std::initializer_list<QWidget *>{m_back, m_play, m_forward})
        transport->addWidget(w);
    transport->addWidget(line(this, QFrame::VLine));
    for (QWidget *w : std::initializer_list<QWidget *>{m_setIn, m_setOut, m_clear})
        transport->addWidget(w);
    transport->addWidget(line(this, QFrame::VLine));
    transport->addWidget(m_speed);
    transport->addStretch(1);
    transport->addWidget(m_add);
    column->addLayout(transport);

    // Claims a key only when it converts to a KeyPress and handleKey handles it; other keys go on
    // as usual.
    m_catcher = new KeyEventCatcher(this, [this](QKeyEvent &event) {
        const auto press = KeyPress::from(event);
        return press && handleKey(*press);
    });
    connect(m_model.get(), &AnglePickerViewModel::changed, this, &AnglePickerSheet::refresh);
    connect(this, &QDialog::finished, this, &AnglePickerSheet::leaveScreen);
    // The camera buttons are built once, from the labels the model offers at construction.
    rebuildCameraPicker();
    refresh();
}

AnglePickerSheet::~AnglePickerSheet()
{
    // leaveScreen does nothing if the sheet already left; the sink is detached afterwards so the
    // view no longer refers to the player.
    leaveScreen();
    m_video->setSink(nullptr);
}

anglepickerkeys::State AnglePickerSheet::state() const
{
    // A fresh snapshot of the model, read each time a decision is made.
    return {m_model->currentTime(), m_model->duration(), m_model->inPoint(), m_model->outPoint()};
}

void AnglePickerSheet::rebuildCameraPicker()
{
    // Each button's id equals its index in m_cameraLabels, which the idClicked handler and
    // refresh's indexOf both rely on.
    m_cameraLabels = m_model->availableLabels();
    for (int i = 0; i < m_cameraLabels.size(); ++i) {
        auto *b = new QToolButton(m_cameraPicker);
        b->setText(anglepickerkeys::shortCameraLabel(m_cameraLabels.at(i)));
        b->setCheckable(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        b->setStyleSheet(QStringLiteral(
            "QToolButton { color: #ebebf5; background: rgba(255,255,255,0.06); border: none; padding: 3px "
            "8px; }"
            " QToolButton:checked { background: rgba(255,255,255,0.22); border-radius: 5px; }"));
        m_cameraGroup->addButton(b, i);
        m_cameraRow->addWidget(b, 1);
    }
}

// Gives the buttons' short labels, not the model's full camera labels.
QStringList AnglePickerSheet::cameraSegments() const
{
    QStringList out;
    for (QAbstractButton *b : m_cameraGroup->buttons())
        out << b->text();
    return out;
}

QString AnglePickerSheet::selectedSegment() const
{
    QAbstractButton *b = m_cameraGroup->checkedButton();
    return b ? b->text() : QString();
}

void AnglePickerSheet::refresh()
{
    const AnglePickerViewModel &vm = *m_model;
    const anglepickerkeys::State s = state();
    // A selected label missing from the list gives -1; no button has that id, so the checked
    // button is left unchanged.
    const int selected = int(m_cameraLabels.indexOf(vm.selectedLabel()));
    if (QAbstractButton *b = m_cameraGroup->button(selected))
        b->setChecked(true);
    // Set on every refresh; a model without a player gives the view no sink.
    m_video->setSink(vm.player() ? vm.player()->videoSink() : nullptr);

    m_sliderUpdating = true;
    // Range and value are in milliseconds: a 12.3456 s duration gives a maximum of 12346.
    m_slider->setRange(0, int(std::lround(anglepickerkeys::sliderMaximum(s) * 1000)));
    m_slider->setValue(int(std::lround(anglepickerkeys::sliderValue(s) * 1000)));
    m_sliderUpdating = false;

    m_time->setText(anglepickerkeys::timecodeText(vm.currentTime(), m_frameRate));
    // The In and Out labels are hidden while their point is unset and keep their last text.
    m_in->setVisible(vm.inPoint().has_value());
    if (vm.inPoint())
        m_in->setText(QStringLiteral("In: ") + anglepickerkeys::timecodeText(*vm.inPoint(), m_frameRate));
    m_out->setVisible(vm.outPoint().has_value());
    if (vm.outPoint())
        m_out->setText(QStringLiteral("Out: ") + anglepickerkeys::timecodeText(*vm.outPoint(), m_frameRate));
    m_duration->setText(anglepickerkeys::timecodeText(vm.duration(), m_frameRate));

    // Refreshed on every playback tick: the icons come from the cache and are set only when they
    // change.
    tintedicons::setIcon(m_play,
                         symbol(vm.isPlaying() ? QStringLiteral("pause.fill") : QStringLiteral("play.fill")));
    tintedicons::setIcon(m_setIn, symbol(QStringLiteral("chevron.left.to.line"),
                                         vm.inPoint() ? systemcolors::yellow() : kPickerPrimary));
    tintedicons::setIcon(m_setOut, symbol(QStringLiteral("chevron.right.to.line"),
                                          vm.outPoint() ? systemcolors::orange() : kPickerPrimary));
    // Clear is shown only while In or Out is set.
    m_clear->setVisible(vm.inPoint() || vm.outPoint());
    m_speed->setText(anglepickerkeys::speedText(vm.speed()));
    // Add is enabled by the same rule addToSequence checks again before calling out.
    m_add->setEnabled(anglepickerkeys::canAddToSequence(s));
}

bool AnglePickerSheet::handleKey(const KeyPress &press)
{
    using Op = anglepickerkeys::Action::Op;
    const anglepickerkeys::Action a = anglepickerkeys::handleKeyDown(press, state());
    AnglePickerViewModel &vm = *m_model;
    // ignored returns false so the key passes on; every other op, nothing included, is handled and
    // returns true.
    switch (a.op) {
    case Op::ignored:
        return false;
    case Op::nothing:
        break;
    case Op::togglePlay:
        vm.togglePlay();
        break;
    case Op::seek:
        vm.seek(a.target);
        break;
    case Op::pauseAndSeek:
        // Pauses first, so an arrow jump to In or Out leaves playback stopped on that point.
        if (vm.isPlaying())
            vm.togglePlay();
        vm.seek(a.target);
        break;
    case Op::stepFrame:
        vm.stepFrame(a.frames);
        break;
    case Op::setIn:
        vm.setInPoint(vm.currentTime());
        break;
    case Op::setOut:
        vm.setOutPoint(vm.currentTime());
        break;
    case Op::clearInOut:
        vm.clearInOut();
        break;
    case Op::select:
        // A camera without files is not offered, by key either: its number does nothing.
        if (!vm.availableLabels().contains(a.camera))
            return false;
        vm.select(a.camera);
        break;
    }
    return true;
}

void AnglePickerSheet::addToSequence()
{
    const AnglePickerViewModel &vm = *m_model;
    // Checks again at click time and does nothing without a callback; the defaults below match
    // those canAddToSequence uses: In 0 and Out the duration.
    if (!anglepickerkeys::canAddToSequence(state()) || !onAddToSequence)
        return;
    onAddToSequence(vm.selectedLabel(), vm.inPoint().value_or(MediaTime::zero()),
                    vm.outPoint().value_or(vm.duration()), vm.speed());
}

void AnglePickerSheet::scrollScrub(double points)
{
    m_model->seek(anglepickerkeys::scrollScrubTarget(state(), points));
}

bool AnglePickerSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_video || event->type() != QEvent::Wheel)
        return QDialog::eventFilter(watched, event);
    // The gesture decides both the scrub distance, when there is one, and whether the wheel event
    // is consumed.
    const ScrollGesture::Step step = m_scroll.feed(*static_cast<QWheelEvent *>(event));
    if (step.distance)
        scrollScrub(*step.distance);
    return step.swallow;
}

void AnglePickerSheet::keyPressEvent(QKeyEvent *event)
{
    // A press delivered to the sheet window itself does not always pass the application's
    // filters; the same table answers it here (a press the catcher refused is refused again).
    const auto press = KeyPress::from(*event);
    if (press && handleKey(*press)) {
        event->accept();
        return;
    }
    // Keys the table does not handle go to QDialog, so Escape still closes the sheet the dialog's
    // usual way.
    QDialog::keyPressEvent(event);
}

void AnglePickerSheet::hideEvent(QHideEvent *event)
{
    // The base class handles the hide first, then the player is stopped.
    QDialog::hideEvent(event);
    leaveScreen();
}

void AnglePickerSheet::leaveScreen()
{
    // Makes leaveScreen one-shot: finished, hideEvent and the destructor can all reach it, and
    // only the first call acts.
    if (m_left)
        return;
    m_left = true;
    // Whatever closed the sheet: its player stops and leaves no observer behind.
    if (m_model->isPlaying())
        m_model->togglePlay();
    m_model->removeTimeObserver();
}
