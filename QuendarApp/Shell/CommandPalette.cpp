/*
 * Draws and drives the palette card and the dimmed layer it floats on. The overlay follows the
 * model's open flag, building a new card on opening and discarding it on closing, so the card
 * closes itself by clearing that flag. Typing resets the selection, starts a delayed session
 * search and rebuilds the rows; model changes and finished searches rebuild them too. Key presses
 * reach the card through an event filter on the field. Running a row clears the flag first and
 * then acts through the model alone, because the card is already on its way out.
 */
#include "Shell/CommandPalette.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

#include "Components/SymbolView.h"
#include "Components/TextLine.h"
#include "Model/AppModel.h"
#include "Shell/OverlayPainting.h"
#include "Shell/PaletteQuery.h"
#include "Shell/ShellParts.h"
#include "Style/Palette.h"
#include "Style/PaletteShades.h"
#include "Style/Symbols.h"
#include "Style/Typography.h"
#include "Support/AppTrace.h"
#include "Support/GuiTask.h"

namespace quendar::app {

namespace {

// Counts grapheme clusters, not UTF-16 units, so an "e" followed by a combining accent counts as
// one. Empty text gives 0.
int characterCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

// Work that must not run inside the palette's own call (it may open a dialog): the next turn of
// the event loop, on the model's thread.
void later(AppModel& model, std::function<void()> work) {
    // The model is the timer's context object, so the work is dropped if the model is destroyed
    // before the event loop gets to it.
    QTimer::singleShot(0, &model, std::move(work));
}

}  // namespace

// ---- Row

PaletteRowView::PaletteRowView(const PaletteItem& item, QWidget* parent) : QAbstractButton(parent), item_(item) {
    // A button treats "&" in its text as a mnemonic marker, hence the conversion here. The
    // accessible name and the painted title use the title as it is.
    setText(withoutMnemonics(item.title));
    setAccessibleName(item.title);
    setAccessibleDescription(item.subtitle);
    // Clicking a row must not take the keys away from the search field.
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Without tracking, move events arrive only while a button is held, and hovering would not
    // move the highlight.
    setMouseTracking(true);
}

void PaletteRowView::setHighlighted(bool highlighted) {
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    update();
}

QSize PaletteRowView::sizeHint() const {
    // The 16 taken from the width is the list's left and right margins of 8, giving 544. The
    // height leaves 8 above and below the taller of the text line and the 18-pixel symbol.
    const QFontMetrics body(Typo::body());
    return {CommandPalette::cardWidth - 16, std::max(body.height(), 18) + 16};
}

// The pointer takes the highlight only when it moves: a row that appears under a resting pointer
// (the palette opening from the keyboard, the list changing while typing) would otherwise take
// Return away from the row the arrows chose.
void PaletteRowView::mouseMoveEvent(QMouseEvent* event) {
    QAbstractButton::mouseMoveEvent(event);
    // The row does not highlight itself: the palette answers the signal by moving its selection,
    // which also clears the row that had the highlight.
    if (!highlighted_) emit hovered();
}

void PaletteRowView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (highlighted_) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 7, 7);
        painter.fillPath(shape, Palette::accentSelection.resolve(this));
    }
    const QColor symbolColor = highlighted_ ? Palette::accent.resolve(this) : Palette::secondaryText.resolve(this);
    // The symbol has a column 22 wide that starts at 12; the extra 2 centres its 18 pixels there.
    // The title follows after a gap of 12, at 46.
    Symbols::paint(painter, QRectF(12 + 2, (height() - 18) / 2.0, 18, 18), item_.symbol, symbolColor);

    const int textLeft = 12 + 22 + 12;
    painter.setFont(Typo::caption());
    const QFontMetrics captionMetrics(Typo::caption(), this);
    // The subtitle gets at most half the row, so a long one cannot push the title out. In a row
    // 544 wide it stops at 272, which leaves the title 544 - 12 - 272 - 12 - 46 = 202.
    const int subtitleWidth = std::min(captionMetrics.horizontalAdvance(item_.subtitle) + 2, width() / 2);
    const QRect subtitleBox(width() - 12 - subtitleWidth, 0, subtitleWidth, height());
    painter.setPen(Palette::secondaryText.resolve(this));
    painter.drawText(subtitleBox, Qt::AlignVCenter | Qt::AlignRight,
                     captionMetrics.elidedText(item_.subtitle, Qt::ElideRight, subtitleWidth));

    painter.setFont(Typo::body());
    painter.setPen(Palette::primaryText.resolve(this));
    const int titleWidth = std::max(0, subtitleBox.left() - 12 - textLeft);
    painter.drawText(QRect(textLeft, 0, titleWidth, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(Typo::body(), this).elidedText(item_.title, Qt::ElideRight, titleWidth));
}

// ---- Palette

CommandPalette::CommandPalette(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setFixedWidth(cardWidth);
    setAccessibleName(QStringLiteral("Command palette"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(16, 16, 16, 16);
    searchRow->setSpacing(8);
    searchRow->addWidget(new SymbolView(QStringLiteral("magnifyingglass"), 18, Ink(Palette::secondaryText)));
    field_ = new QLineEdit(this);
    field_->setFrame(false);
    field_->setPlaceholderText(QStringLiteral("Go to a screen, range, project or session"));
    field_->setFont(Typo::system(17));
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    // The filter sees the field's keys before the field does, which is how the arrows, Return, Tab
    // and Escape come to act on the list.
    field_->installEventFilter(this);
    searchRow->addWidget(field_, 1);
    searchRow->addWidget(new TextLine(QStringLiteral("esc"), Typo::caption(), Ink(Palette::tertiaryText)));
    column->addLayout(searchRow);

    // This widget just reserves one pixel of height; the card's paintEvent draws the line at its
    // position.
    divider_ = new QWidget(this);
    divider_->setFixedHeight(1);
    column->addWidget(divider_);

    list_ = new QWidget(this);
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(8, 8, 8, 8);
    listLayout_->setSpacing(2);
    column->addWidget(list_);
    // Padded by a box of its own: the line's size hint leaves contents margins out, so the card
    // came out too short for it.
    noMatchesBox_ = new QWidget(this);
    auto* noMatchesLayout = new QVBoxLayout(noMatchesBox_);
    noMatchesLayout->setContentsMargins(20, 20, 20, 20);
    noMatches_ = new TextLine(QStringLiteral("No matches"), Typo::body(), Ink(Palette::secondaryText));
    noMatchesLayout->addWidget(noMatches_);
    column->addWidget(noMatchesBox_);

    connect(field_, &QLineEdit::textChanged, this, &CommandPalette::queryChanged);
    // These four signals cover what items() reads from the model, so an open list stays true to
    // it.
    connect(&model_, &AppModel::catalogChanged, this, &CommandPalette::rebuild);
    connect(&model_, &AppModel::trailingPanelChanged, this, &CommandPalette::rebuild);
    connect(&model_, &AppModel::hasActiveFiltersChanged, this, &CommandPalette::rebuild);
    connect(&model_, &AppModel::screenChanged, this, &CommandPalette::rebuild);
    rebuild();
    searchSessions();
}

CommandPalette::~CommandPalette() {
    // Ends a wait or search still under way; its callbacks test the same token before they touch
    // the palette.
    if (search_) search_->request_stop();
}

std::vector<PaletteItem> CommandPalette::items() const {
    PaletteQuery::Context context;
    context.screen = model_.screen();
    const std::optional<TrailingPanel> panel = model_.trailingPanel();
    context.filtersShown = panel && panel->isFilters();
    context.hasActiveFilters = model_.hasActiveFilters();
    context.projects = model_.catalog().projects;
    context.sessions = sessions_;
    return PaletteQuery::items(field_->text(), context);
}

int CommandPalette::highlighted() const {
    return PaletteQuery::highlighted(selection_, static_cast<int>(rowViews_.size()));
}

void CommandPalette::queryChanged() {
    // A position chosen in the old list means nothing in the new one. The session rows, however,
    // stay from the previous search until the new one ends or the text becomes too short.
    selection_ = PaletteSelection{};
    searchSessions();
    rebuild();
}

void CommandPalette::rebuild() {
    const std::vector<PaletteItem> rows = items();
    // Old rows are hidden now but deleted later, because a rebuild can start inside a row's own
    // click: running it may change the screen, and that signal leads back here.
    for (PaletteRowView* view : rowViews_) {
        listLayout_->removeWidget(view);
        view->hide();
        view->deleteLater();
    }
    rowViews_.clear();
    for (size_t index = 0; index < rows.size(); ++index) {
        auto* view = new PaletteRowView(rows[index], list_);
        // The handler holds its own copy of the item, so a click runs what the row shows, whatever
        // the list would contain by then.
        connect(view, &PaletteRowView::clicked, this, [this, item = rows[index]] { run(item); });
        // The captured index stays right because rows are never moved or reused; a rebuild
        // replaces them all.
        connect(view, &PaletteRowView::hovered, this, [this, index] {
            selection_ = PaletteSelection{static_cast<int>(index)};
            highlight();
        });
        listLayout_->addWidget(view);
        view->show();  // now, so the card's height below counts it
        rowViews_.push_back(view);
    }
    list_->setVisible(!rows.empty());
    noMatchesBox_->setVisible(rows.empty());
    highlight();
    // The card keeps its place; only its height follows the list.
    layout()->invalidate();
    // The layout must be recalculated at once: sizeHint() is read on the next line, before a
    // posted layout request would be handled.
    layout()->activate();
    resize(cardWidth, sizeHint().height());
}

void CommandPalette::highlight() {
    const int position = highlighted();
    for (size_t index = 0; index < rowViews_.size(); ++index)
        rowViews_[index]->setHighlighted(static_cast<int>(index) == position);
}

bool CommandPalette::moveSelection(int step) {
    const int count = static_cast<int>(rowViews_.size());
    if (count == 0) return false;
    selection_ = selection_.moved(step, count);
    highlight();
    return true;
}

void CommandPalette::run(const std::optional<PaletteItem>& item) {
    if (!item) return;
    // Closing makes the overlay hide this palette and schedule its deletion, so the steps after it
    // work through the model and not through members of the palette.
    AppModel& model = model_;
    model.setIsPaletteOpen(false);
    // A kind without a branch below compiles and just closes the palette, so a new kind of row
    // needs its branch added here.
    std::visit(
        [&model](const auto& kind) {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, PaletteItem::ScreenRow>) {
                model.setScreen(kind.screen);
            } else if constexpr (std::is_same_v<Kind, PaletteItem::RangeRow>) {
                UsageFilter filter = model.filter();
                // Only the range is replaced; the projects and other filters stay as they were.
                filter.range = DateRangeSelection::preset(kind.preset);
                model.setFilter(filter);
            } else if constexpr (std::is_same_v<Kind, PaletteItem::ProjectRow>) {
                UsageFilter filter = model.filter();
                const NameSet chosen {kind.name};
                // Branches chosen under another set of projects are dropped. Going from projects
                // {A, B} to A clears them, while picking A again when the filter is already {A}
                // keeps them.
                if (filter.projects != chosen) filter.branches.clear();
                filter.projects = chosen;
                model.setFilter(filter);
                model.setScreen(Screen::projects);
            } else if constexpr (std::is_same_v<Kind, PaletteItem::SessionRow>) {
                model.setScreen(Screen::sessions);
                model.setSelectedSessionID(kind.id);
            } else if constexpr (std::is_same_v<Kind, PaletteItem::Scan>) {
                model.requestScan(false);
            } else if constexpr (std::is_same_v<Kind, PaletteItem::CopyLink>) {
                model.copyLink();
            } else if constexpr (std::is_same_v<Kind, PaletteItem::ExportTable>) {
                // The row order is copied now, since the export runs on a later turn when both the
                // item and the model's orders may have changed. With no order recorded for this
                // table, the export is given none.
                const auto& orders = model.exportOrders();
                const auto found = orders.find(kind.kind);
                std::optional<std::vector<std::string>> rows;
                if (found != orders.end()) rows = found->second;
                later(model, [&model, exported = kind.kind, rows] {
                    ShellActions::exportTable(exported, ExportFileFormat::csv, rows, model);
                });
            } else if constexpr (std::is_same_v<Kind, PaletteItem::SaveSummary>) {
                later(model, [&model] { ShellActions::saveSummaryImage(model); });
            } else if constexpr (std::is_same_v<Kind, PaletteItem::CopySummary>) {
                later(model, [&model] { ShellActions::copySummaryImage(model); });
            } else if constexpr (std::is_same_v<Kind, PaletteItem::ToggleFilters>) {
                model.toggleFilters();
            } else if constexpr (std::is_same_v<Kind, PaletteItem::ResetFilters>) {
                model.resetFilters();
            }
        },
        item->kind);
}

void CommandPalette::searchSessions() {
    // Each call stops the previous search and takes a new stop source, so a late answer to older
    // text fails its token check and cannot replace newer rows.
    if (search_) search_->request_stop();
    search_.emplace();
    const std::stop_token token = search_->get_token();
    const QString text = PaletteQuery::trimmed(field_->text());
    if (characterCount(text) < PaletteQuery::shortestSessionSearch) {
        // Rebuilding is skipped when there are no session rows to remove.
        if (!sessions_.empty()) {
            sessions_.clear();
            rebuild();
        }
        return;
    }
    // Typing debounce: only a text left alone for a moment reaches the provider.
    whenEnded(model_.scheduler().sleep(searchDelay, token), this, [this, token, text] {
        // The token is stopped when newer text has replaced this search or the palette has gone;
        // the provider is then not asked.
        if (token.stop_requested()) return;
        UsageFilter filter = model_.filter();
        // Sessions are looked for over all time, whatever range is on screen, but within the other
        // filters. This changes a copy, so the model's own filter stays as it is.
        filter.range = DateRangeSelection::preset(RangePreset::allTime);
        runAndDeliver(
            this, token,
            [provider = model_.provider(), filter, search = text.toStdString()](std::stop_token stop) {
                return provider->sessions(filter, search, stop);
            },
            [this, token](std::vector<SessionRow> rows) {
                // Checked again because the text may have changed while the provider was working.
                if (token.stop_requested()) return;
                sessions_ = std::move(rows);
                rebuild();
            },
            [this, token](const std::exception_ptr&) {
                // A failure is logged even for a search that was replaced. The user sees no error,
                // just a list without session rows.
                AppTrace::log("palette session search failed");
                if (token.stop_requested()) return;
                sessions_.clear();
                rebuild();
            });
    });
}

bool CommandPalette::eventFilter(QObject* watched, QEvent* event) {
    // Escape in the field closes the palette, not what a window-wide Escape would (the session panel).
    if (watched == field_ && event->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Accepting the override makes Qt deliver Escape as an ordinary key press instead of
        // firing a shortcut; the branch below then closes the palette.
        event->accept();
        return true;
    }
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
            case Qt::Key_Down: return moveSelection(+1);
            case Qt::Key_Up: return moveSelection(-1);
            case Qt::Key_Escape: model_.setIsPaletteOpen(false); return true;
            // The field is the palette's one stop: Tab would leave the card open over the window
            // with the keys elsewhere, where Escape no longer closes it.
            case Qt::Key_Tab:
            case Qt::Key_Backtab: return true;
            case Qt::Key_Return:
            case Qt::Key_Enter: {
                // The rows are built afresh from the same inputs as the visible list. With none,
                // the position is negative and run() receives nothing, yet Return is still
                // consumed.
                const std::vector<PaletteItem> rows = items();
                const int position = PaletteQuery::highlighted(selection_, static_cast<int>(rows.size()));
                run(position < 0 ? std::nullopt : std::optional<PaletteItem>(rows[position]));
                return true;
            }
            default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CommandPalette::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    field_->setFocus(Qt::PopupFocusReason);
}

// An ignored press would go on to the parent overlay, whose handler closes the palette.
void CommandPalette::mousePressEvent(QMouseEvent* event) { event->accept(); }

void CommandPalette::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

void CommandPalette::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    OverlayPainting::paintRoundedCard(painter, QRectF(rect()), 14, Palette::material.resolve(this),
                                      Palette::hairline.resolve(this));
    painter.fillRect(QRectF(0, divider_->y(), width(), 1), Palette::hairline.resolve(this));
}

// ---- Overlay

CommandPaletteOverlay::CommandPaletteOverlay(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    hide();
    connect(&model_, &AppModel::isPaletteOpenChanged, this, &CommandPaletteOverlay::follow);
    // The model may already say open when the overlay is created, and no signal would come for
    // that.
    follow();
}

void CommandPaletteOverlay::follow() {
    // Testing the pointer as well as the flag makes a repeated signal harmless: there is at most
    // one current palette.
    if (model_.isPaletteOpen() && palette_ == nullptr) {
        // This has to be read before the palette is shown, as showing it moves the focus to the
        // search field.
        focusBefore_ = QApplication::focusWidget();
        palette_ = new CommandPalette(model_, this);
        palette_->installEventFilter(this);
        placePalette();
        palette_->show();
        show();
        palette_->setFocus();
        palette_->queryField()->setFocus(Qt::PopupFocusReason);
    } else if (!model_.isPaletteOpen() && palette_ != nullptr) {
        // The palette may be the caller (a row it ran): it goes once that call is over.
        palette_->hide();
        palette_->deleteLater();
        // Cleared at once, not when the deletion happens, so that reopening before then builds a
        // fresh palette.
        palette_ = nullptr;
        hide();
        // The keys go back where they were, not to the first field of the window (the search).
        QWidget* back = focusBefore_ && focusBefore_->isVisible() && focusBefore_->isEnabled() ? focusBefore_.data()
                                                                                              : restingFocus_.data();
        focusBefore_ = nullptr;
        // The earlier widget is used if it still exists, is visible and is enabled, otherwise the
        // resting one. If neither is there, no focus is set.
        if (back != nullptr) back->setFocus(Qt::OtherFocusReason);
    }
}

void CommandPaletteOverlay::placePalette() {
    if (palette_ == nullptr) return;
    // In an overlay 1200 wide the card starts at 320. Below 560 the result is negative, so both
    // sides are cut off equally.
    palette_->move((width() - CommandPalette::cardWidth) / 2, topGap);
}

void CommandPaletteOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placePalette();
}

// With a blur of 24 and an offset of 10, the spread is 12 + 1 = 13 and the bottom edge gains 10
// more. A card of 560 by 300 gives an area of 586 by 336.
QRect CommandPaletteOverlay::shadowBounds(const QRect& card) {
    const int spread = static_cast<int>(std::ceil(shadowBlur / 2)) + 1;
    const int offset = static_cast<int>(std::ceil(shadowOffset));
    return card.adjusted(-spread, -spread, spread, spread + offset);
}

bool CommandPaletteOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (palette_ != nullptr && watched == palette_) {
        if (event->type() == QEvent::Resize) {
            const auto* resize = static_cast<QResizeEvent*>(event);
            // A first resize may carry no valid old size; the current size then stands in for it.
            const QRect before(palette_->pos(), resize->oldSize().isValid() ? resize->oldSize() : resize->size());
            // Both the old and the new area are repainted: a card that shrinks uncovers backdrop
            // where its lower edge and shadow were.
            update(QRegion(shadowBounds(before)) | shadowBounds(palette_->geometry()));
        } else if (event->type() == QEvent::Move) {
            const auto* move = static_cast<QMoveEvent*>(event);
            update(QRegion(shadowBounds(QRect(move->oldPos(), palette_->size()))) | shadowBounds(palette_->geometry()));
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CommandPaletteOverlay::mousePressEvent(QMouseEvent* event) {
    event->accept();
    model_.setIsPaletteOpen(false);
}

void CommandPaletteOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The alpha comes to 45, since 0.18 * 255 = 45.9 is cut down to a whole number.
    painter.fillRect(rect(), QColor(0, 0, 0, static_cast<int>(0.18 * 255)));
    // The overlay paints the shadow because it lies outside the card's rectangle, where the card
    // cannot draw.
    if (palette_ != nullptr)
        OverlayPainting::paintSoftShadow(painter, QRectF(palette_->geometry()), 14, shadowBlur, shadowOffset, QColor(0, 0, 0, 46));
}

}  // namespace quendar::app
