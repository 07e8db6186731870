/*
 * Builds settings panes from stacked sections and sizes the scroll area to them. A section puts
 * its rows into a painted group, gives later rows a hairline and watches those rows so that the
 * line hides with them. The form keeps its sections above a closing stretch. When their layout
 * changes it asks to be measured again, and on a resize it sets the content's minimum height from
 * the real viewport width.
 */
#include "Settings/SettingsForm.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

#include "Components/PlainControls.h"
#include "Components/ScrollFocusRing.h"
#include "Components/TextLine.h"
#include "Style/Palette.h"
#include "Style/Typography.h"

namespace quendar::app {

namespace {

class GroupSurface final : public QWidget {
public:
    explicit GroupSurface(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a pixel in on each side, since the border's 1-wide pen is centred on the outline:
        // without the inset its outer half would fall outside the widget and be cut off.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setBrush(Palette::cardFill.resolve(this));
        painter.setPen(QPen(Palette::cardBorder.resolve(this), 1));
        painter.drawRoundedRect(box, 8, 8);
    }
};

class FormBackground final : public QWidget {
public:
    explicit FormBackground(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Palette::canvas.resolve(this));
    }
};

}  // namespace

FormSection::FormSection(const QString& header, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    if (!header.isEmpty()) {
        auto* title = new TextLine(header, Typo::weighted(Typo::label(), QFont::DemiBold), Ink(Palette::secondaryText), this);
        title->setAccessibleDescription(QStringLiteral("heading"));
        column->addWidget(title);
    }
    auto* group = new GroupSurface(this);
    rows_ = new QVBoxLayout(group);
    rows_->setContentsMargins(12, 4, 12, 4);
    rows_->setSpacing(0);
    column->addWidget(group);
    footer_ = new WrappingText({}, Typo::caption(), Ink(Palette::secondaryText), this);
    footer_->hide();
    column->addWidget(footer_);
    setAccessibleName(header);
}

QCheckBox* formSwitch(const QString& title, QWidget* parent) {
    auto* box = new QCheckBox(parent);
    box->setAccessibleName(title);
    return box;
}

// The layout and its title have no parent yet; they get one when the caller installs the layout on
// a widget.
QHBoxLayout* switchLine(const QString& title, QWidget* control) {
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    line->addWidget(new TextLine(title, Typo::body(), Ink(Palette::primaryText)), 0, Qt::AlignVCenter);
    line->addStretch(1);
    line->addWidget(control, 0, Qt::AlignVCenter);
    return line;
}

void FormSection::addRow(QWidget* row) {
    // The count before this row decides: the first row gets neither a hairline nor the event
    // filter, later ones get both.
    if (rowCount_++ > 0) {
        // The hairline above a row comes and goes with it, so a hidden row leaves no stray line.
        auto* divider = new HairlineDivider(Qt::Horizontal, this);
        // isHidden reports the row's own state, where isVisible would be false for a row whose
        // section is not yet on screen and so hide its hairline.
        divider->setVisible(!row->isHidden());
        rows_->addWidget(divider);
        dividers_.insert(row, divider);
        row->installEventFilter(this);
    }
    row->setContentsMargins(0, 8, 0, 8);
    rows_->addWidget(row);
}

bool FormSection::eventFilter(QObject* watched, QEvent* event) {
    // These two events report a change of the row's own state, even while the section is off
    // screen; plain show and hide events also come when a parent window opens or closes.
    if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) {
        if (QWidget* divider = dividers_.value(static_cast<QWidget*>(watched)))
            divider->setVisible(event->type() == QEvent::ShowToParent);
    }
    return QWidget::eventFilter(watched, event);
}

QWidget* FormSection::addLabeledRow(const QString& label, QWidget* value, bool fill) {
    auto* row = new QWidget(this);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    line->addWidget(new TextLine(label, Typo::body(), Ink(Palette::primaryText), row));
    if (!fill) line->addStretch(1);
    line->addWidget(value, fill ? 1 : 0);
    addRow(row);
    return row;
}

void FormSection::setFooter(const QString& text, Qt::TextFormat format) {
    footer_->setTextFormat(format);
    footer_->setText(text);
    footer_->setVisible(!text.isEmpty());
}

// Visibility is asked relative to the section, so the text is returned even before the pane is on
// screen.
QString FormSection::footer() const { return footer_->isVisibleTo(this) ? footer_->text() : QString(); }

SettingsForm::SettingsForm(int minimumHeight, QWidget* parent) : QScrollArea(parent) {
    setMinimumHeight(minimumHeight);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollFocusRing::attach(this);
    auto* content = new FormBackground(this);
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(20, 20, 20, 20);
    column_->setSpacing(18);
    column_->addStretch(1);
    setWidget(content);
}

// With no frame, a minimum of 300 and sections needing 480 give 480, while sections needing 200
// give 300. The frame comes off the width before the column is measured and is added back to the
// height.
int SettingsForm::heightForWidth(int width) const {
    const int frame = 2 * frameWidth();
    const int content = column_->hasHeightForWidth() ? column_->totalHeightForWidth(width - frame)
                                                     : column_->totalSizeHint().height();
    return std::max(minimumHeight(), content + frame);
}

QSize SettingsForm::sizeHint() const {
    const QSize hint = QScrollArea::sizeHint();
    return {hint.width(), heightForWidth(width())};
}

bool SettingsForm::viewportEvent(QEvent* event) {
    // The sections were laid out anew (a row came or went): the height the form wants changed.
    if (event->type() == QEvent::LayoutRequest) updateGeometry();
    return QScrollArea::viewportEvent(event);
}

void SettingsForm::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    // Wrapped texts are as tall as the form's real width makes them, not as a narrow guess would.
    if (QWidget* content = widget(); content && column_->hasHeightForWidth())
        content->setMinimumHeight(column_->totalHeightForWidth(viewport()->width()));
}

// The stretch added in the constructor stays the column's last item, so inserting at count minus
// one puts the section after the earlier ones and keeps spare height below them.
void SettingsForm::addSection(FormSection* section) { column_->insertWidget(column_->count() - 1, section); }

void SettingsForm::addTrailing(QWidget* widget) { column_->insertWidget(column_->count() - 1, widget); }

}  // namespace quendar::app
