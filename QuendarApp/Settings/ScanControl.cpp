#include "Settings/ScanControl.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "Components/PlainControls.h"
#include "Components/SymbolView.h"
#include "Components/TextLine.h"
#include "Model/AppModel.h"
#include "Settings/ScanSummaryText.h"
#include "Style/Palette.h"
#include "Style/Typography.h"
#include "Support/QtText.h"

namespace quendar::app {

ScanRing::ScanRing(QWidget* parent) : QWidget(parent) { setFixedSize(14, 14); }

void ScanRing::setFraction(double fraction) {
    fraction_ = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    update();
}

void ScanRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    painter.setPen(QPen(Palette::track.resolve(this), 2.5));
    painter.drawEllipse(box);
    if (fraction_ <= 0) return;
    QPen arc(Palette::accent.resolve(this), 2.5);
    arc.setCapStyle(Qt::RoundCap);
    painter.setPen(arc);
    painter.drawArc(box, 90 * 16, -static_cast<int>(std::lround(fraction_ * 360 * 16)));
}

ScanControl::ScanControl(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* row = new QHBoxLayout(this);
    // The toolbar's buttons hold their contents a padding in from their edges; the status has no
    // inset of its own, so it takes that padding twice to stand as far from the search field.
    row->setContentsMargins(2 * ToolbarButton::padding, 0, 0, 0);
    row->setSpacing(8);

    // The status's room is what the toolbar gives the control, never what the status asks for: a
    // longer text is shortened inside it rather than pushing the search field and the title aside.
    // The control takes two shares of the toolbar's spare width to the title's one, up to a room
    // that holds a first scan's summary, so its room follows the window's width alone.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHorizontalStretch(2);
    setSizePolicy(policy);
    statusRoom_ = new QWidget(this);
    statusRoom_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* room = new QHBoxLayout(statusRoom_);
    room->setContentsMargins(0, 0, 0, 0);
    room->setSpacing(0);
    room->addStretch(1);
    row->addWidget(statusRoom_);

    running_ = new QWidget(statusRoom_);
    auto* runningRow = new QHBoxLayout(running_);
    runningRow->setContentsMargins(0, 0, 0, 0);
    runningRow->setSpacing(6);
    ring_ = new ScanRing(running_);
    runningRow->addWidget(ring_);
    // As wide as the widest percentage, so the ring stays put while the figure climbs.
    runningText_ = new TextLine(qtText(ScanStatusText::running(ScanProgress{1, 1, 1, 1})), Typo::caption(),
                                Ink(Palette::secondaryText), running_);
    runningText_->setMinimumWidth(runningText_->sizeHint().width());
    runningRow->addWidget(runningText_);
    room->addWidget(running_);

    finished_ = new TextLine({}, Typo::caption(), Ink(Palette::secondaryText), statusRoom_);
    finished_->setElideMode(Qt::ElideMiddle);
    room->addWidget(finished_);

    failed_ = new QWidget(statusRoom_);
    auto* failedRow = new QHBoxLayout(failed_);
    failedRow->setContentsMargins(0, 0, 0, 0);
    failedRow->setSpacing(4);
    failedRow->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle"), 12, Ink(Palette::primaryText), failed_));
    failedText_ = new TextLine(QStringLiteral("Scan failed"), Typo::caption(), Ink(Palette::primaryText), failed_);
    failedRow->addWidget(failedText_);
    failed_->setAccessibleName(QStringLiteral("Scan failed"));
    room->addWidget(failed_);

    button_ = new ToolbarButton(QStringLiteral("Scan now"), QStringLiteral("arrow.clockwise"), 14, this);
    const QString shortcut = QKeySequence(Qt::CTRL | Qt::Key_R).toString(QKeySequence::NativeText);
    setPlainToolTip(button_, QStringLiteral("Scan log folders for new usage (%1)").arg(shortcut));
    connect(button_, &QToolButton::clicked, this, [this] {
        // Starts the scan or, while one runs, asks for another after it.
        model_.requestScan(false);
    });
    row->addWidget(button_);
    setMaximumWidth(row->contentsMargins().left() + widestStatusRoom + row->spacing() + button_->sizeHint().width());

    connect(&model_, &AppModel::scanChanged, this, &ScanControl::refresh);
    // The catalog's moment says which day it is: a scan of yesterday shows its date.
    connect(&model_, &AppModel::catalogChanged, this, &ScanControl::refresh);
    refresh();
}

QString ScanControl::statusText() const {
    if (running_->isVisibleTo(this)) return runningText_->text();
    if (finished_->isVisibleTo(this)) return finished_->text();
    if (failed_->isVisibleTo(this)) return failedText_->text();
    return {};
}

QString ScanControl::statusHelp() const {
    if (finished_->isVisibleTo(this)) return finished_->toolTip();
    if (failed_->isVisibleTo(this)) return failed_->toolTip();
    return {};
}

void ScanControl::refresh() {
    const ScanState& scan = model_.scan();
    const auto* running = std::get_if<ScanState::Running>(&scan.value);
    // Hidden first: showing a widget lays out its window at once, with the old status still there.
    const std::pair<QWidget*, bool> statuses[] = {
        {running_, running != nullptr}, {finished_, scan.summary() != nullptr}, {failed_, scan.failure() != nullptr}};
    for (const auto& [status, shown] : statuses)
        if (!shown) status->setVisible(false);
    for (const auto& [status, shown] : statuses)
        if (shown) status->setVisible(true);
    button_->setEnabled(running == nullptr);
    if (running) {
        ring_->setFraction(ScanStatusText::fraction(running->progress));
        const QString text = qtText(ScanStatusText::running(running->progress));
        runningText_->setText(text);
        running_->setAccessibleName(text);
    }
    if (const ScanSummary* summary = scan.summary()) {
        finished_->setText(qtText(ScanStatusText::finished(*summary, model_.catalog().now)));
        setPlainToolTip(finished_, qtText(ScanSummaryText::longText(*summary)));
    }
    if (const std::string* message = scan.failure()) {
        setPlainToolTip(failed_, qtText(*message));
        failed_->setAccessibleDescription(qtText(*message));
    }
}

}  // namespace quendar::app
