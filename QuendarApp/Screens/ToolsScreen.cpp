/*
 * Assembles the tools screen and passes its data down. ToolsScreen gives its content to a
 * ScreenLoadView, whose update callback leads to setData(), and that shares the record out among
 * the tiles and cards. A change of search or ranking takes a shorter path through refilter(),
 * which narrows the stored record again without a load. The ranking travels by way of the stored
 * preference: the picker writes it, and the change callback carries it back to the picker and the
 * content. Cards compare new items with those they hold and skip needless rebuilding.
 */
#include "Screens/ToolsScreen.h"

#include "Components/Card.h"
#include "Components/NoUsageView.h"
#include "Components/RowButton.h"
#include "Components/ScreenHost.h"
#include "Components/ScreenLoadView.h"
#include "Components/ScreenPage.h"
#include "Components/SegmentedPicker.h"
#include "Components/ShareBars.h"
#include "Components/SmallComponents.h"
#include "Components/StatTile.h"
#include "Components/SymbolView.h"
#include "Components/TextLine.h"
#include "Components/TileGrid.h"
#include "Components/ViewPreferences.h"
#include "Components/WhenShown.h"
#include "Loading/ScreenStore.h"
#include "Model/AppModel.h"
#include "Screens/ToolUsageCard.h"
#include "Screens/ToolsTexts.h"
#include "Style/Typography.h"
#include "Foundation/Formatting.h"
#include "Support/Fmt.h"
#include "Support/QtText.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace quendar::app {

namespace {

// Empties a layout but leaves the layout itself in place for new rows. takeAt() hands over
// ownership of the item, so the item has to be deleted here.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();  // a row's click may be what led here
        }
        // Deleting a nested layout does not delete the widgets it arranges; they would stay
        // visible in the parent. So it is emptied first, and the item freed below is that layout.
        if (QLayout* inner = item->layout()) clearLayout(inner);
        delete item;
    }
}

QVBoxLayout* columnOf(QWidget* owner, int spacing) {
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

}  // namespace

namespace ToolRankingPreference {

// Two cases end in ranking by calls: nothing stored yet, and a stored text that does not parse.
ToolRanking value() {
    const QString stored = ViewPreferences::textValue(key, QStringLiteral("calls"));
    return parseToolRanking(stored.toStdString()).value_or(ToolRanking::calls);
}

// Only stores the choice, as the text that value() parses back; the screen applies it from its
// change callback.
void set(ToolRanking ranking) { ViewPreferences::setText(key, qtText(std::string(toString(ranking)))); }

}  // namespace ToolRankingPreference

// The body stays empty until setItems() is first called.
BreakdownCard::BreakdownCard(const QString& id, const QString& title, const QString& subtitle, QWidget* parent)
    : CollapsibleCard(title, subtitle, id, parent), body_(new QWidget) {
    columnOf(body_, 12);
    setContent(body_);
}

void BreakdownCard::setItems(const std::vector<Breakdown>& items) {
    // The flag lets the first call through even when it brings no items, which would otherwise
    // equal the initial empty list and leave the body unbuilt.
    if (built_ && items == items_) return;
    built_ = true;
    items_ = items;
    clearLayout(body_->layout());
    std::vector<double> shares;
    std::vector<PaletteColor> colours;
    for (size_t index = 0; index < items_.size(); ++index) {
        shares.push_back(items_[index].share);
        // Colours go by position, and the bar and the legend below both take them from this list,
        // so a segment and its label match. An item that moves to another place changes colour.
        colours.push_back(Palette::series(static_cast<int64_t>(index)));
    }
    body_->layout()->addWidget(new SegmentedShareBar(shares, colours));
    for (size_t index = 0; index < items_.size(); ++index) {
        const Breakdown& item = items_[index];
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        layout->addWidget(new LegendItem(Ink(colours[index]), qtText(item.label)), 0, Qt::AlignVCenter);
        layout->addStretch(1);
        layout->addWidget(new TextLine(qtText(Fmt::integer(item.turns)), Typo::caption(), Ink(Palette::secondaryText)), 0,
                          Qt::AlignVCenter);
        auto* share = new TextLine(qtText(Fmt::percent(item.share, 0)), Typo::label(), Ink(Palette::primaryText));
        share->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The fixed width makes the percentages line up at the right, and with them the turn
        // counts to their left.
        share->setFixedWidth(44);
        layout->addWidget(share, 0, Qt::AlignVCenter);
        body_->layout()->addWidget(row);
    }
}

ApiErrorsCard::ApiErrorsCard(AppModel& model, QWidget* parent)
    : CollapsibleCard(QStringLiteral("API errors"), QStringLiteral("Requests that failed and were retried"),
                      QStringLiteral("tools.errors"), parent),
      model_(model),
      body_(new QWidget) {
    columnOf(body_, 8);
    setContent(body_);
    // "Last seen" is told against the catalog's moment.
    connect(&model_, &AppModel::catalogChanged, this, [this] {
        // Before the first setErrors() a rebuild would announce that the range has no errors
        // although no data has come in.
        if (built_) rebuild();
    });
}

void ApiErrorsCard::setErrors(const std::vector<ApiErrorRow>& errors, const std::vector<ApiErrorItem>& recent) {
    // Either list may change alone, so both are compared. built_ makes sure that the first call
    // draws the card even if both are empty.
    if (built_ && errors == errors_ && recent == recent_) return;
    errors_ = errors;
    recent_ = recent;
    built_ = true;
    rebuild();
}

void ApiErrorsCard::open(const std::string& sessionID) {
    // The screen is chosen first and the session second, the same order as in
    // ToolUserList::open().
    model_.setScreen(Screen::sessions);
    model_.setSelectedSessionID(sessionID);
}

void ApiErrorsCard::rebuild() {
    auto* column = static_cast<QVBoxLayout*>(body_->layout());
    clearLayout(column);
    const Ink secondary(Palette::secondaryText);
    // When there are no counted errors the method stops here, without looking at recent_.
    if (errors_.empty()) {
        auto* none = new QWidget;
        auto* layout = new QHBoxLayout(none);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        layout->addWidget(new SymbolView(QStringLiteral("checkmark.circle"), 13, secondary), 0, Qt::AlignVCenter);
        layout->addWidget(new TextLine(QStringLiteral("No API errors in this range."), Typo::body(), secondary), 0,
                          Qt::AlignVCenter);
        layout->addStretch(1);
        column->addWidget(none);
        return;
    }
    for (const ApiErrorRow& error : errors_) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        layout->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle"), 12, secondary), 0, Qt::AlignVCenter);
        auto* kind = new TextLine(qtText(error.kind), Typo::body(), Ink(Palette::primaryText));
        kind->setElideMode(Qt::ElideRight);
        layout->addWidget(kind, 1, Qt::AlignVCenter);
        QString accessible = qtText(error.kind);
        // Without a last-seen text both the label and its part of the spoken name are left out: a
        // kind "timeout" counted 3 times then reads "timeout, 3". The moment compared against
        // comes from the catalog, which is why a catalog change redraws the card.
        if (const auto seen = ToolsTexts::lastSeen(error.lastSeen, model_.catalog().now)) {
            layout->addWidget(new TextLine(qtText(*seen), Typo::caption(), secondary), 0, Qt::AlignVCenter);
            accessible += QStringLiteral(", ") + qtText(*seen);
        }
        auto* count = new TextLine(qtText(Fmt::integer(error.count)), Typo::label(), Ink(Palette::primaryText));
        count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // A fixed width keeps the last-seen texts of the rows ending at the same place, whatever
        // the number of digits.
        count->setFixedWidth(40);
        layout->addWidget(count, 0, Qt::AlignVCenter);
        row->setAccessibleName(accessible + QStringLiteral(", ") + qtText(Fmt::integer(error.count)));
        column->addWidget(row);
    }
    // The heading appears only when at least one row follows it.
    if (recent_.empty()) return;
    auto* heading = new TextLine(QStringLiteral("Most recent"), Typo::label(), secondary);
    column->addSpacing(8);
    column->addWidget(heading);
    for (const ApiErrorItem& item : recent_) {
        auto* row = new RowButton(Ink(Palette::accentSelection));
        row->row()->setSpacing(8);
        auto* time = new TextLine(qtText(Fmt::dateTime(item.timestamp)), Typo::caption(), secondary);
        // The time keeps its full width; in a narrow card the kind beside it is shortened instead.
        time->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        row->addWidget(time, 0, Qt::AlignVCenter);
        auto* kind = new TextLine(qtText(item.kind), Typo::caption(), Ink(Palette::primaryText));
        kind->setElideMode(Qt::ElideRight);
        row->addWidget(kind, 1, Qt::AlignVCenter);
        row->addWidget(new TextLine(qtText(core::Formatting::shortId(item.sessionID)), Typo::mono(), secondary), 0,
                       Qt::AlignVCenter);
        row->addWidget(new SymbolView(QStringLiteral("chevron.right"), 10, Ink(Palette::tertiaryText)), 0, Qt::AlignVCenter);
        setPlainToolTip(row, QStringLiteral("Open this session"));
        row->setAccessibleName(qtText(ToolsTexts::recentErrorAccessibility(item)));
        // The handler gets its own copy of the id, since recent_ may have been replaced by the
        // time of a click.
        const std::string session = item.sessionID;
        connect(row, &QAbstractButton::clicked, this, [this, session] { open(session); });
        column->addWidget(row);
    }
}

// The ranking is read from the preference here, before the first card title needs it, so the
// screen does not have to pass it in after construction.
ToolsContent::ToolsContent(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), ranking_(ToolRankingPreference::value()), tileArea_(new QWidget) {
    QVBoxLayout* column = columnOf(this, 16);
    // The layout installs itself on tileArea_. setData() and fitTileColumns() cast the area's
    // layout to this type without a check, so it must exist before either runs and must not be
    // swapped for another kind.
    new TileGridLayout(12, 4, tileArea_);
    fitTileColumns();
    column->addWidget(tileArea_);

    builtIn_ = new ToolUsageCard(model_, {QStringLiteral("tools.builtin"), qtText(ToolsTexts::builtInTitle(ranking_)),
                                          QStringLiteral("Calls, and the estimated cost of the turns that made them. Select a "
                                                         "tool to see where it was used"),
                                          12, ExportKind::tools});
    column->addWidget(builtIn_);
    auto* footnote = new WrappingText(
        QStringLiteral("A turn that calls several tools counts toward each of them, so the costs overlap between tools and "
                       "don't add up to the total."),
        Typo::caption(), Ink(Palette::secondaryText));
    footnote->setContentsMargins(4, 0, 4, 0);
    column->addWidget(footnote);

    mcp_ = new ToolUsageCard(model_, {QStringLiteral("tools.mcp"), QStringLiteral("MCP servers"),
                                      QStringLiteral("Calls per server"), 6, std::nullopt});
    skills_ = new ToolUsageCard(model_, {QStringLiteral("tools.skills"), QStringLiteral("Skills"),
                                         QStringLiteral("Turns that used a skill"), 6, std::nullopt});
    plugins_ = new ToolUsageCard(model_, {QStringLiteral("tools.plugins"), QStringLiteral("Plugins"),
                                          QStringLiteral("Turns attributed to a plugin"), 6, std::nullopt});
    // Starts from the current state because a tool may already be selected when the screen is
    // built, and no change signal would follow.
    smallCards_ = new AdaptiveRow(isCompact());
    smallCards_->addItem(mcp_);
    smallCards_->addItem(skills_);
    smallCards_->addItem(plugins_);
    column->addWidget(smallCards_);

    auto* breakdowns = new EqualHeightRow;
    effort_ = new BreakdownCard(QStringLiteral("tools.effort"), QStringLiteral("Effort"),
                                QStringLiteral("Share of turns by effort level"));
    entry_ = new BreakdownCard(QStringLiteral("tools.entry"), QStringLiteral("Entry points"),
                               QStringLiteral("Where turns came from"));
    breakdowns->addItem(effort_);
    breakdowns->addItem(entry_);
    column->addWidget(breakdowns);

    errors_ = new ApiErrorsCard(model_);
    column->addWidget(errors_);

    // A search only narrows the tool cards; tiles, breakdowns and errors keep showing the whole
    // range.
    connect(&model_, &AppModel::searchChanged, this, whenShown(this, [this] { refilter(); }));
    // Moving from one tool to another also fires this, with the same compact state as before; only
    // opening or closing the inspector changes the arrangement.
    connect(&model_, &AppModel::selectedToolChanged, this, [this] {
        smallCards_->setStacked(isCompact());
        fitTileColumns();
    });
    // Comes last because it reaches all the cards created above. It fills them from the default
    // record, so they have content before any load.
    setData(data_);
}

// A selected tool means the inspector is taking part of the width, so the selection stands in for
// measuring it.
bool ToolsContent::isCompact() const { return model_.selectedTool().has_value(); }

void ToolsContent::setData(const ToolsData& data) {
    // Stored before anything else, as refilter() reads data_ and not the argument, and must be
    // able to run again later for a new search or ranking.
    data_ = data;
    showTiles(*static_cast<TileGridLayout*>(tileArea_->layout()), tiles_, ToolsTexts::depthTiles(data_));
    refilter();
    effort_->setItems(data_.effort);
    entry_->setItems(data_.entryPoints);
    errors_->setErrors(data_.apiErrors, data_.recentErrors);
}

// Changes only what is displayed and does not write the preference, so the preference callback can
// call it without setting off another change.
void ToolsContent::setRanking(ToolRanking ranking) {
    if (ranking == ranking_) return;
    ranking_ = ranking;
    builtIn_->setTitle(qtText(ToolsTexts::builtInTitle(ranking_)));
    refilter();
}

void ToolsContent::fitTileColumns() {
    // One row of four; with the inspector open, two rows of two.
    static_cast<TileGridLayout*>(tileArea_->layout())->setColumns(isCompact() ? 2 : 4);
}

// Narrowing comes before the card's ranking and row limit. If 20 built-in tools match, the card is
// given all 20 and shows 12, while the export keys are worked out from the 20. The other three
// cards have no export menu and pass no keys.
void ToolsContent::refilter() {
    const std::string& search = model_.search();
    const std::vector<ToolUsage> builtIn = ToolsTexts::narrowed(data_.tools, search);
    builtIn_->setItems(builtIn, ranking_, ToolsTexts::exportKeys(builtIn, search));
    mcp_->setItems(ToolsTexts::narrowed(data_.mcpServers, search), ranking_, std::nullopt);
    skills_->setItems(ToolsTexts::narrowed(data_.skills, search), ranking_, std::nullopt);
    plugins_->setItems(ToolsTexts::narrowed(data_.plugins, search), ranking_, std::nullopt);
}

ToolsScreen::ToolsScreen(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    content_ = new ToolsContent(model_);
    ScreenLoadView::Parts<ToolsData> parts;
    parts.content = content_;
    parts.update = [this](const ToolsData& data) { content_->setData(data); };
    // Emptiness is judged by turns, not by tools: a range with turns but no tool calls still shows
    // the content, with each tool card saying it has none.
    parts.isEmpty = [](const ToolsData& data) { return data.totalTurns == 0; };
    parts.empty = new NoUsageView(model_);
    loadView_ = new ScreenLoadView(model_, Screen::tools, model_.screens().tools(), std::move(parts));

    QStringList titles;
    for (const ToolRanking ranking : kAllToolRankings) titles << qtText(ToolsTexts::rankingTitle(ranking));
    // The index is a position in kAllToolRankings, which also supplies the titles and turns a
    // picked index back into a ranking. The 1 for cost here and in the callback below must
    // therefore match that array's order.
    picker_ = new SegmentedPicker(QStringLiteral("Rank by"), titles, ToolRankingPreference::value() == ToolRanking::cost ? 1 : 0);
    setPlainToolTip(picker_, QString::fromUtf8(ToolsTexts::kRankingHelp));
    // The picker does not touch the content itself. It writes the preference, and the callback
    // below updates the content, so a change made elsewhere takes the same path.
    connect(picker_, &SegmentedPicker::selectionChanged, this,
            [](int index) { ToolRankingPreference::set(kAllToolRankings[static_cast<size_t>(index)]); });
    ViewPreferences::onChange(ToolRankingPreference::key, this, [this] {
        const ToolRanking ranking = ToolRankingPreference::value();
        picker_->setSelected(ranking == ToolRanking::cost ? 1 : 0);
        // setRanking() returns at once if the ranking is already in use, so a repeated notice
        // costs no rebuild.
        content_->setRanking(ranking);
    });

    page_ = new ScreenPage(Screen::tools, loadView_, picker_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page_);
}

void ToolsScreen::registerView() {
    // The new screen belongs to the parent it is handed, by the usual Qt rule, and reads its data
    // through the model reference, so the model must outlive it.
    ScreenViews::add(Screen::tools, [](AppModel& model, QWidget* parent) -> QWidget* { return new ToolsScreen(model, parent); });
}

}  // namespace quendar::app
