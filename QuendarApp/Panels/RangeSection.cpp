/*
 * Turns clicks on the range rows and edits of two date fields into whole filters staged on the
 * model, and shows whatever range the model holds for editing. Choosing a row and picking a day
 * both start from that edited filter and stop early when nothing would change. Four model signals
 * lead back to refresh, which sets the rows, fields and text with signals blocked, so showing a
 * range is not taken for a new edit. Button ids double as indices into the preset list.
 */
#include "Panels/RangeSection.h"

#include <algorithm>

#include <QButtonGroup>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "Components/TextLine.h"
#include "Model/AppModel.h"
#include "Panels/PanelSection.h"
#include "Style/Typography.h"
#include "Support/DisplayLocale.h"

namespace quendar::app {

namespace {

// One past the last preset index, so it cannot clash with a preset's id: nine presets take 0 to 8
// and this is 9.
constexpr int kCustomId = static_cast<int>(kAllRangePresets.size());

QDate qdate(const CalendarDay& day) { return QDate(day.year, day.month, day.day); }
CalendarDay calendarDay(const QDate& date) { return CalendarDay{date.year(), date.month(), date.day()}; }

// The popup takes the calendar's own size, which leaves this font's short day names too little room:
// they were drawn as "…". Every column gets room for the widest name, as the header draws it.
void fitDayNames(QCalendarWidget* calendar) {
    QFont header = calendar->font();
    // Bold text is usually wider, so measuring the plain font could come out too narrow for the
    // header.
    header.setBold(true);
    const QFontMetrics metrics(header);
    int widest = 0;
    for (int day = Qt::Monday; day <= Qt::Sunday; ++day)
        widest = std::max(widest, metrics.horizontalAdvance(calendar->locale().dayName(day, QLocale::ShortFormat)));
    constexpr int kColumnPadding = 14;
    constexpr int kFrame = 8;
    // Seven equal columns plus the frame: a widest name of 30 pixels gives 7 * (30 + 14) + 8 =
    // 316.
    calendar->setMinimumWidth(7 * (widest + kColumnPadding) + kFrame);
}

}  // namespace

// --- Custom dates

CustomDates::CustomDates(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 0, 0, 0);
    column->setSpacing(6);
    // The order matters: field() appends to the layout installed above, and refresh() writes to
    // both fields, so both must exist before it runs.
    from_ = field(FilterEditing::End::start, QStringLiteral("From"));
    through_ = field(FilterEditing::End::through, QStringLiteral("Through"));
    refresh();
}

// Builds one labelled row and wires its edit so that four signals end in pick() for the same end.
// One user action may fire several of them; pick() drops a day that the edited range already has.
QDateEdit* CustomDates::field(FilterEditing::End end, const QString& title) {
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    auto* label = new TextLine(title, Typo::label());
    // The same fixed width for both labels lines the two date fields up.
    label->setFixedWidth(56);
    row->addWidget(label);
    auto* edit = new QDateEdit(this);
    edit->setCalendarPopup(true);
    edit->setLocale(displayLocale());
    edit->setDisplayFormat(QStringLiteral("MMM d, yyyy"));
    edit->setFont(Typo::label());
    edit->setAccessibleName(title);
    edit->setKeyboardTracking(false);
    // The calendar exists only once the popup is switched on above; before that Qt returns null
    // here.
    fitDayNames(edit->calendarWidget());
    row->addWidget(edit);
    row->addStretch(1);
    qobject_cast<QVBoxLayout*>(layout())->addLayout(row);
    // Typing stages nothing until the field is left, Return is pressed or Tab moves on to the
    // next part of the date (keyboard tracking is off, so the date changes only then): a
    // half-typed year would otherwise clamp the range to 2000.
    connect(edit, &QDateEdit::editingFinished, this, [this, edit, end] { pick(end, edit->date()); });
    connect(edit, &QDateEdit::dateChanged, this, [this, end](QDate date) { pick(end, date); });
    // A click or an activation in the popup reports its day directly, without relying on a change
    // of the field's own date.
    connect(edit->calendarWidget(), &QCalendarWidget::clicked, this, [this, end](QDate date) { pick(end, date); });
    connect(edit->calendarWidget(), &QCalendarWidget::activated, this, [this, end](QDate date) { pick(end, date); });
    return edit;
}

void CustomDates::refresh() {
    const ResolvedRange shown = FilterEditing::editingResolvedRange(model_);
    // The blockers last to the end of the function. Without them setDate would emit dateChanged
    // and run pick() for a change the user did not make.
    const QSignalBlocker blockFrom(from_);
    const QSignalBlocker blockThrough(through_);
    from_->setDate(qdate(shown.start));
    through_->setDate(qdate(shown.end));
}

// Takes a day from either field. An invalid date is ignored, and so is the day that end already
// shows: with March 3 to March 9 in effect, picking March 9 for the through end stages nothing.
// Otherwise a whole new filter is worked out from the edited one, and it is staged only if there
// is a result.
void CustomDates::pick(FilterEditing::End end, const QDate& date) {
    if (!date.isValid()) return;
    const ResolvedRange shown = FilterEditing::editingResolvedRange(model_);
    const CalendarDay picked = calendarDay(date);
    if (picked == (end == FilterEditing::End::start ? shown.start : shown.end)) return;
    const std::optional<UsageFilter> edited =
        FilterEditing::pickingDay(FilterEditing::editingFilter(model_), end, picked, shown, model_.today());
    if (edited) {
        model_.stage(*edited);
    } else {
        refresh();  // dropped: the fields go back to the range in effect
    }
}

// --- Range section

RangeSection::RangeSection(AppModel& model, QWidget* parent)
    : PanelSection(QStringLiteral("Date range"), parent), model_(model), choices_(new QButtonGroup(this)) {
    auto* rows = new QVBoxLayout;
    rows->setSpacing(4);
    rows->setContentsMargins(0, 0, 0, 0);
    // Runs one step past the presets on purpose: the extra index equals kCustomId and makes the
    // custom row.
    for (size_t index = 0; index <= kAllRangePresets.size(); ++index) {
        // The free function title is named in full because the local variable and the inherited
        // title() would hide it.
        const QString title = index < kAllRangePresets.size()
                                  ? QString::fromUtf8(quendar::app::title(kAllRangePresets[index]).data())
                                  : QStringLiteral("Custom");
        auto* button = new QRadioButton(withoutMnemonics(title), this);
        button->setFont(Typo::body());
        button->setAccessibleName(title);
        choices_->addButton(button, static_cast<int>(index));
        rows->addWidget(button);
    }
    contentLayout()->addLayout(rows);
    custom_ = new CustomDates(model_, this);
    contentLayout()->addWidget(custom_);
    resolved_ = new TextLine({}, Typo::caption(), Ink(Palette::secondaryText));
    resolved_->setElideMode(Qt::ElideRight);
    contentLayout()->addWidget(resolved_);
    setAccessibleName(QStringLiteral("Date range"));

    // idClicked follows a user's click and not setChecked, so the row that refresh() checks does
    // not come back through choose().
    connect(choices_, &QButtonGroup::idClicked, this, &RangeSection::choose);
    // The list deduces one type for its entries, so a signal added here needs the same signature
    // as the others.
    for (auto signal : {&AppModel::filterChanged, &AppModel::stagedFilterChanged, &AppModel::catalogChanged,
                        &AppModel::rangeChanged})
        connect(&model_, signal, this, &RangeSection::refresh);
    // Has to come last, since it uses the buttons, custom_ and resolved_.
    refresh();
}

// Casts the preset straight to a button id, while the ids were given out as positions in
// kAllRangePresets. The enumerators must therefore be numbered from 0 in the order of that list.
// The result is null when no button has the id.
QRadioButton* RangeSection::choiceButton(std::optional<RangePreset> choice) const {
    const int id = choice ? static_cast<int>(*choice) : kCustomId;
    return qobject_cast<QRadioButton*>(choices_->button(id));
}

QString RangeSection::resolvedText() const { return resolved_->text(); }

void RangeSection::choose(int id) {
    const std::optional<RangePreset> choice =
        id == kCustomId ? std::nullopt : std::optional<RangePreset>(kAllRangePresets[static_cast<size_t>(id)]);
    const UsageFilter& editing = FilterEditing::editingFilter(model_);
    // Clicking the row that is already checked still sends idClicked; stopping here avoids staging
    // the same choice again.
    if (FilterEditing::choice(editing) == choice) return;
    model_.stage(FilterEditing::choosing(editing, choice, FilterEditing::editingResolvedRange(model_)));
}

void RangeSection::refresh() {
    const UsageFilter& editing = FilterEditing::editingFilter(model_);
    if (QRadioButton* button = choiceButton(FilterEditing::choice(editing))) {
        // This silences the group alone. The group still unchecks the row that was checked before,
        // because it is exclusive by default.
        const QSignalBlocker block(choices_);
        button->setChecked(true);
    }
    // A preset has no custom range, which hides the fields. They are refreshed all the same, so
    // they hold the right days when they appear.
    custom_->setVisible(editing.range.customRange() != nullptr);
    custom_->refresh();
    const QString text = QString::fromStdString(
        FilterEditing::resolvedText(FilterEditing::editingResolvedRange(model_), FilterEditing::sectionClock(model_)));
    resolved_->setText(text);
    resolved_->setAccessibleName(QStringLiteral("Dates"));
    resolved_->setAccessibleDescription(text);
}

}  // namespace quendar::app
