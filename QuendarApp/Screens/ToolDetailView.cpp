/*
 * Stacks two parts in column_: a header made from the tool record, and below it a phase view that
 * mirrors the state of users_. A change of filter, data version or tool leads to follow(), which
 * compares keys, asks the earlier load to stop and starts another. The loadable's phaseChanged
 * signal then has showPhase() swap the lower part. Session rows and the close button write to the
 * model, not to the panel. Replaced widgets are hidden at once but deleted later, so a click
 * handler still running keeps its sender.
 */
#include "Screens/ToolDetailView.h"

#include "Components/Card.h"
#include "Components/LimitedText.h"
#include "Components/ProgressSpinner.h"
#include "Components/RowButton.h"
#include "Components/ScrollFocusRing.h"
#include "Components/SmallComponents.h"
#include "Components/StateViews.h"
#include "Components/SymbolButton.h"
#include "Components/SymbolView.h"
#include "Components/TextLine.h"
#include "Components/WhenShown.h"
#include "Foundation/Formatting.h"
#include "Model/AppModel.h"
#include "Style/Symbols.h"
#include "Style/Typography.h"
#include "Support/Fmt.h"
#include "Support/QtText.h"
#include "Support/ToolName.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace quendar::app {

namespace {

// The layout installs itself on the owner, which must not have one yet. The margins are zeroed
// because the style's defaults would indent nested columns further at each level.
QVBoxLayout* detailColumn(QWidget* owner, int spacing) {
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

// The tooltip and the accessible name sit on the box, so they cover label and value together:
// "Calls" and "12" read as "Calls, 12". The box has no parent until the caller puts it in a
// layout.
QWidget* figure(const QString& label, const QString& value, const QString& help = {}) {
    auto* box = new QWidget;
    QVBoxLayout* column = detailColumn(box, 2);
    column->addWidget(new TextLine(label, Typo::caption(), Ink(Palette::secondaryText)));
    auto* shown = figureStyled(value, Typo::figureSmall());
    shown->setMinimumScale(0.8);
    shown->setElideMode(Qt::ElideRight);
    column->addWidget(shown);
    if (!help.isEmpty()) setPlainToolTip(box, help);
    box->setAccessibleName(label + QStringLiteral(", ") + value);
    return box;
}

// The chevron of a list row: shown on rows that open, its room kept on those that do not.
class Chevron : public QWidget {
public:
    // Fixing the size also resizes the widget at once. onFirstLine() depends on that, as it reads
    // the height before any layout has run.
    explicit Chevron(bool shown) : shown_(shown) { setFixedSize(9, 9); }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!shown_) return;
        QPainter painter(this);
        Symbols::paint(painter, QRectF(rect()), QStringLiteral("chevron.right"), Palette::tertiaryText.resolve(palette()));
    }

private:
    bool shown_;
};

// A row's trailing item lowered so its first line sits on the baseline of the row's first line (a
// body-font title), or its middle level with that line when it is no text.
QWidget* onFirstLine(QWidget* item, const std::optional<QFont>& font) {
    const QFontMetrics first(Typo::body());
    const int shift = font ? first.ascent() - QFontMetrics(*font).ascent() : (first.height() - item->height()) / 2;
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    // An item taller than the title line gives a negative shift; it is held at 0, so the item
    // starts at the row's top edge.
    column->setContentsMargins(0, std::max(0, shift), 0, 0);
    column->setSpacing(0);
    column->addWidget(item);
    column->addStretch(1);
    return holder;
}

QString callsText(int64_t calls) { return qtText(Fmt::integer(calls)) + QStringLiteral(" calls"); }

// The calls column of a list: the same width in every row, so the counts line up at its trailing edge.
constexpr int kCallsColumnWidth = 72;

}  // namespace

// Builds the rows once, in the order of the entries; there is no way to update them, so new data
// means a new list. An empty list leaves rows_ empty and shows one line of text in place of rows.
ToolUserList::ToolUserList(AppModel& model, const QString& title, std::vector<ToolUserEntry> entries, bool opensSessions,
                           QWidget* parent)
    : QWidget(parent), model_(model) {
    QVBoxLayout* column = detailColumn(this, 8);
    column->addWidget(new SectionHeader(title, entries.empty() ? std::nullopt
                                                               : std::optional<QString>(QString::number(entries.size()))));
    const Ink secondary(Palette::secondaryText);
    if (entries.empty()) {
        column->addWidget(labelStyled(QStringLiteral("None in this range.")));
        return;
    }
    for (const ToolUserEntry& entry : entries) {
        QWidget* row = nullptr;
        QHBoxLayout* layout = nullptr;
        RowButton* button = nullptr;
        if (opensSessions) {
            button = new RowButton(Ink(Palette::accentSelection));
            row = button;
            layout = button->row();
        } else {
            row = new QWidget;
            layout = new QHBoxLayout(row);
        }
        layout->setContentsMargins(0, 4, 0, 4);
        layout->setSpacing(8);
        // Lets the cells below be written once for both kinds of row: a button takes them through
        // its own addWidget, a plain row through its layout.
        const auto add = [&](QWidget* widget, int stretch, Qt::Alignment alignment) {
            if (button) {
                button->addWidget(widget, stretch, alignment);
            } else {
                layout->addWidget(widget, stretch, alignment);
            }
        };

        auto* names = new QWidget;
        QVBoxLayout* nameColumn = detailColumn(names, 2);
        QString accessible;
        if (opensSessions) {
            // Only an absent title becomes "Untitled"; a title that is present but empty is shown
            // as it is.
            const QString sessionTitle = qtText(entry.title.value_or("Untitled"));
            auto* first = new TextLine(sessionTitle, Typo::body(), Ink(Palette::primaryText));
            first->setElideMode(Qt::ElideRight);
            nameColumn->addWidget(first);
            // In a session entry the name field holds the session's id. It is shortened for
            // display only; open() passes the whole id to the model.
            const QString second = qtText(core::Formatting::shortId(entry.name)) + QStringLiteral(" \u00B7 ") + qtText(entry.project);
            auto* detail = new TextLine(second, Typo::caption(), secondary);
            detail->setElideMode(Qt::ElideMiddle);
            nameColumn->addWidget(detail);
            accessible = sessionTitle + QStringLiteral(", ") + second;
        } else {
            auto* first = new TextLine(qtText(entry.name), Typo::body(), Ink(Palette::primaryText));
            first->setElideMode(Qt::ElideLeft);  // the end of a long name stays visible
            nameColumn->addWidget(first);
            accessible = qtText(entry.name);
        }
        add(names, 1, Qt::AlignTop);
        layout->addSpacing(8);
        const QString calls = callsText(entry.calls);
        auto* callsLine = new TextLine(calls, Typo::caption(), secondary);
        callsLine->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        callsLine->setFixedWidth(kCallsColumnWidth);
        add(onFirstLine(callsLine, Typo::caption()), 0, Qt::AlignTop);
        // An absent cost shows the no-value text, which keeps it apart from a cost of zero,
        // formatted as currency.
        const QString cost = qtText(entry.cost ? Fmt::currency(*entry.cost) : std::string(Fmt::noValue));
        auto* costLine = new TextLine(cost, Typo::label(), Ink(Palette::primaryText));
        costLine->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // This is a minimum where the calls column is fixed: a cost wider than 64 widens its own
        // cell, and the stretching name column of that row gives way.
        costLine->setMinimumWidth(64);
        add(onFirstLine(costLine, Typo::label()), 0, Qt::AlignTop);
        add(onFirstLine(new Chevron(opensSessions), std::nullopt), 0, Qt::AlignTop);
        row->setAccessibleName(accessible + QStringLiteral(", ") + calls + QStringLiteral(", ") + cost);
        if (button) {
            setPlainToolTip(button, QStringLiteral("Open this session"));
            button->setAccessibleDescription(QStringLiteral("Opens the session details"));
            // The entry is captured by value, because the vector it comes from is a constructor
            // argument and is gone by the time of a click.
            connect(button, &QAbstractButton::clicked, this, [this, entry] { open(entry); });
        }
        rows_.push_back(row);
        column->addWidget(row);
    }
}

// The entry's name is used as a session id, so this must be given an entry of a sessions list; in
// a projects list the same field is the project's name.
void ToolUserList::open(const ToolUserEntry& entry) {
    model_.setSelectedTool(std::nullopt);
    model_.setScreen(Screen::sessions);
    model_.setSelectedSessionID(entry.name);
}

ToolDetailView::ToolDetailView(AppModel& model, ToolUsage tool, QWidget* parent)
    : QScrollArea(parent), model_(model), tool_(std::move(tool)), column_(new QWidget) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setBackgroundRole(QPalette::Window);
    ScrollFocusRing::attach(this);
    auto* layout = new QVBoxLayout(column_);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(20);
    setWidget(column_);
    header_ = makeHeader();
    layout->addWidget(header_);
    // The stretch keeps the content at the top of a tall panel. It also fixes the positions
    // showPhase() counts on: header at 0, phase view inserted at 1, stretch last.
    layout->addStretch(1);
    connect(&users_, &LoadableBase::phaseChanged, this, &ToolDetailView::showPhase);
    // Either signal can arrive without changing the key, and follow() then does nothing.
    const auto followed = whenShown(this, [this] { follow(); });
    connect(&model_, &AppModel::filterChanged, this, followed);
    connect(&model_, &AppModel::dataVersionChanged, this, followed);
    // Runs before follow() so that a phase view is in place even if the load has not reported
    // anything yet.
    showPhase();
    follow();
}

// Requests a stop and does not wait for the work. The work function holds the provider by shared
// pointer and copies of its other inputs, with no pointer to this view.
ToolDetailView::~ToolDetailView() { task_.request_stop(); }

// Names what the lists depend on. follow() uses it to notice a change and load() passes it to the
// loadable, so both must go through here to agree on what counts as the same request.
ToolsTexts::UsersKey ToolDetailView::usersKey() const {
    return ToolsTexts::usersKey(tool_, model_.loadKey(Screen::tools), model_.dataVersion());
}

void ToolDetailView::setTool(const ToolUsage& tool) {
    if (tool == tool_) return;
    // Stored first, because makeHeader() and follow() both read tool_ and not the argument.
    tool_ = tool;
    auto* layout = static_cast<QVBoxLayout*>(column_->layout());
    // This also points close_ at the new button, so closeButton() no longer returns the one being
    // deleted.
    QWidget* fresh = makeHeader();
    delete layout->replaceWidget(header_, fresh);  // the old header's item is handed back to be freed
    header_->hide();
    header_->deleteLater();
    header_ = fresh;
    follow();
}

void ToolDetailView::follow() {
    const ToolsTexts::UsersKey key = usersKey();
    if (followed_ == key) return;
    // Recorded before the load ends, so a failed key is not tried again by later signals; only the
    // error view's retry does that.
    followed_ = key;
    task_.request_stop();
    // A stop source that has been asked to stop stays that way. Without a new one the next load
    // would be handed a token already stopped.
    task_ = std::stop_source();
    load(false);
}

// Copies the provider, the tool reference and the filter now, so that a later change of the model
// does not alter a running request. The retry comes here directly, past follow(), and uses the
// current stop source, which has not been stopped.
QFuture<void> ToolDetailView::load(bool force) {
    std::shared_ptr<DashboardProviding> provider = model_.provider();
    const ToolRef reference = ToolsTexts::reference(tool_);
    const UsageFilter filter = model_.filter();
    lastLoad_ = users_.load(
        LoadableKey(usersKey()), force,
        [provider, reference, filter](std::stop_token stop) { return provider->toolUsers(reference, filter, stop); },
        task_.get_token());
    return lastLoad_;
}

QWidget* ToolDetailView::makeHeader() {
    auto* box = new QWidget;
    QVBoxLayout* column = detailColumn(box, 12);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(new Pill(qtText(ToolsTexts::kindTitle(tool_.kind)), Palette::secondaryText, false), 0, Qt::AlignVCenter);
    top->addStretch(1);
    close_ = new SymbolButton(QStringLiteral("xmark"), 11, QStringLiteral("Close"), QStringLiteral("Close tool details"));
    connect(close_, &QAbstractButton::clicked, this, [this] { model_.setSelectedTool(std::nullopt); });
    top->addWidget(close_, 0, Qt::AlignVCenter);
    column->addLayout(top);

    auto* name = new LimitedText(qtText(ToolName::display(tool_.name)), Typo::system(17, QFont::DemiBold),
                                 Ink(Palette::primaryText), 2, Qt::ElideMiddle);
    // The tooltip carries the name as recorded, since the line above shows a display form that is
    // limited to two lines.
    setPlainToolTip(name, qtText(tool_.name));
    column->addWidget(name);

    auto* figures = new CardSurface(16);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    row->addWidget(figure(QStringLiteral("Calls"), qtText(Fmt::integer(tool_.calls))), 1);
    row->addWidget(figure(QStringLiteral("Turns"), qtText(Fmt::integer(tool_.turns))), 1);
    row->addWidget(figure(QStringLiteral("Turn cost"), qtText(Fmt::currency(tool_.turnCost)),
                          QStringLiteral("Estimated cost of the turns that called it")),
                   1);
    figures->contentLayout()->addLayout(row);
    column->addWidget(figures);

    column->addWidget(new WrappingText(
        QStringLiteral("A turn that calls several tools counts toward each of them, so the costs overlap between tools and "
                       "don't add up to the total."),
        Typo::caption(), Ink(Palette::secondaryText)));
    return box;
}

// The cast gives null for a missing phase view as well as for a view of another type, so callers
// must check the result.
ErrorStateView* ToolDetailView::errorView() const { return qobject_cast<ErrorStateView*>(phaseView_); }

std::vector<ToolUserList*> ToolDetailView::lists() const {
    std::vector<ToolUserList*> found;
    if (!phaseView_) return found;
    // Relies on showPhase() making the lists direct children of the loaded box, projects first:
    // findChildren returns them in that order.
    for (ToolUserList* list : phaseView_->findChildren<ToolUserList*>(Qt::FindDirectChildrenOnly)) found.push_back(list);
    return found;
}

void ToolDetailView::showPhase() {
    QWidget* next = nullptr;
    const auto& phase = users_.phase();
    if (const auto* loaded = std::get_if<Loadable<ToolUsersData>::Loaded>(&phase)) {
        const ToolUsersData& data = loaded->value;
        auto* box = new QWidget;
        QVBoxLayout* column = detailColumn(box, 20);
        if (data.projects.empty() && data.sessions.empty()) {
            column->addWidget(new WrappingText(QStringLiteral("No project or session used it in this range."), Typo::body(),
                                               Ink(Palette::secondaryText)));
        } else {
            // One of the lists may still be empty here, and then shows its own "None in this
            // range." line; the message above is for both being empty.
            column->addWidget(new ToolUserList(model_, QStringLiteral("Top projects"), data.projects, false, box));
            column->addWidget(new ToolUserList(model_, QStringLiteral("Top sessions"), data.sessions, true, box));
        }
        next = box;
    } else if (const auto* failed = std::get_if<Loadable<ToolUsersData>::Failed>(&phase)) {
        // The key is the same as for the load that failed, hence the forced load.
        next = new ErrorStateView(qtText(failed->message), [this] { load(true); });
    } else {
        // Going from idle to loading needs no new view; returning keeps the spinner that is
        // already turning. waiting_ still describes the previous phase at this point.
        if (phaseView_ && waiting_) return;
        auto* waiting = new QWidget;
        waiting->setMinimumHeight(160);
        auto* centre = new QVBoxLayout(waiting);
        centre->addWidget(new ProgressSpinner(20), 0, Qt::AlignCenter);
        next = waiting;
    }
    auto* layout = static_cast<QVBoxLayout*>(column_->layout());
    if (phaseView_) {
        // Later: the error view's "Try again" or a session row may be the caller.
        layout->removeWidget(phaseView_);
        phaseView_->hide();
        phaseView_->deleteLater();
    }
    phaseView_ = next;
    waiting_ = std::holds_alternative<Loadable<ToolUsersData>::Idle>(phase) ||
               std::holds_alternative<Loadable<ToolUsersData>::Loading>(phase);
    // With the old view removed, index 1 is again the place between the header and the stretch.
    layout->insertWidget(1, phaseView_);
}

}  // namespace quendar::app
