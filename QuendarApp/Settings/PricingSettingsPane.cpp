#include "Settings/PricingSettingsPane.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QTableView>
#include <QVBoxLayout>

#include "Components/Card.h"
#include "Components/PlainControls.h"
#include "Components/SymbolButton.h"
#include "Components/SymbolView.h"
#include "Components/TextLine.h"
#include "Components/UsageTableModel.h"
#include "Model/AppModel.h"
#include "Settings/PriceEditing.h"
#include "Settings/ProviderWrites.h"
#include "Style/ControlStyle.h"
#include "Style/Palette.h"
#include "Style/Typography.h"
#include "Support/QtText.h"

namespace quendar::app {

namespace {

// Minimum and ideal widths of the six columns.
constexpr int kMinimumWidths[] = {110, 64, 64, 82, 72, 72};
constexpr int kIdealWidths[] = {130, 70, 70, 86, 76, 76};

}  // namespace

// --- Table model

void PriceTableModel::setEntries(std::vector<PriceEntry> entries) {
    beginResetModel();
    entries_ = std::move(entries);
    endResetModel();
}

int PriceTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int PriceTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(PriceEditing::columns().size());
}

QVariant PriceTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const PriceEntry& entry = entries_[static_cast<size_t>(index.row())];
    const size_t column = static_cast<size_t>(index.column());
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return column == 0 ? qtText(entry.pattern) : RateText::format(PriceEditing::rate(entry, column));
        case Qt::TextAlignmentRole:
            return column == 0 ? QVariant(Qt::AlignLeft | Qt::AlignVCenter) : QVariant(Qt::AlignRight | Qt::AlignVCenter);
        case Qt::FontRole:
            return column == 0 ? Typo::body() : Typo::tableFigure();
        case Qt::AccessibleTextRole:
            return column == 0 ? QStringLiteral("Pattern") : QStringLiteral("Rate");
        default:
            return {};
    }
}

QVariant PriceTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::DisplayRole) return PriceEditing::columnTitle(static_cast<size_t>(section));
    if (role == Qt::TextAlignmentRole)
        return section == 0 ? QVariant(Qt::AlignLeft | Qt::AlignVCenter) : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags PriceTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

bool PriceTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid() || index.row() >= rowCount()) return false;
    PriceEntry& entry = entries_[static_cast<size_t>(index.row())];
    const size_t column = static_cast<size_t>(index.column());
    if (column == 0) {
        entry.pattern = value.toString().toStdString();
    } else {
        bool ok = false;
        const double rate = value.toDouble(&ok);
        if (!ok || !std::isfinite(rate)) return false;
        entry = PriceEditing::withRate(entry, column, rate);
    }
    emit dataChanged(index, index);
    return true;
}

// --- Delegate

QWidget* PriceCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
    auto* editor = new QLineEdit(parent);
    editor->setFrame(false);
    // The table's highlight is clear (its rows take a wash); a field's selected text is not.
    editor->setPalette(QApplication::palette(editor));
    editor->setAccessibleName(index.column() == 0 ? QStringLiteral("Pattern") : QStringLiteral("Rate"));
    if (index.column() != 0) {
        editor->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        editor->setFont(Typo::tableFigure());
    }
    return editor;
}

void PriceCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // Selected rows take the wash of the other tables, so the focus ring stays visible on them.
    QStyleOptionViewItem plain(option);
    if (option.state & QStyle::State_Selected) {
        painter->fillRect(option.rect, Palette::accentSelection.resolve(Palette::appearanceOf(option.palette)));
        plain.state &= ~QStyle::State_Selected;
    }
    QStyledItemDelegate::paint(painter, plain, index);
}

void PriceCellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    static_cast<QLineEdit*>(editor)->setText(index.data(Qt::EditRole).toString());
}

void PriceCellDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    const QString text = static_cast<QLineEdit*>(editor)->text();
    if (index.column() == 0) {
        model->setData(index, text, Qt::EditRole);
        return;
    }
    // Text that is no number changes nothing; the cell shows the stored rate again.
    if (const std::optional<double> rate = RateText::parse(text)) model->setData(index, *rate, Qt::EditRole);
}

PriceTableView::PriceTableView(QWidget* parent) : QTableView(parent) {
    // One stop in the window's Tab order, as every table: the arrows move between cells.
    setTabKeyNavigation(false);
    // The delegate paints the selection's wash; the style's row panel would fill the full
    // highlight under it, on which the focus ring does not show.
    QPalette own = palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        own.setBrush(group, QPalette::Highlight, Qt::transparent);
    setPalette(own);
}

void PriceTableView::commitOpenEditor() {
    if (state() != EditingState) return;
    for (int row = 0; row < model()->rowCount(); ++row) {
        for (int column = 0; column < model()->columnCount(); ++column) {
            if (QWidget* editor = indexWidget(model()->index(row, column))) {
                commitData(editor);
                closeEditor(editor, QAbstractItemDelegate::NoHint);
                return;
            }
        }
    }
}

void PriceTableView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    // Tab in a cell's editor commits it and leaves the table, which would otherwise open the next
    // cell, and after the last the first, for ever.
    const bool leaves = hint == QAbstractItemDelegate::EditNextItem || hint == QAbstractItemDelegate::EditPreviousItem;
    QTableView::closeEditor(editor, leaves ? QAbstractItemDelegate::NoHint : hint);
    emit editorClosed();
    if (leaves) focusNextPrevChild(hint == QAbstractItemDelegate::EditNextItem);
}

void PriceTableView::keyPressEvent(QKeyEvent* event) {
    // Escape reaches the window, which closes; an open editor takes it first to drop its text.
    if (event->matches(QKeySequence::Cancel)) {
        event->ignore();
        return;
    }
    if (!keyboardFocus_) {
        keyboardFocus_ = true;
        viewport()->update();
    }
    QTableView::keyPressEvent(event);
}

void PriceTableView::mousePressEvent(QMouseEvent* event) {
    if (keyboardFocus_) {
        keyboardFocus_ = false;
        viewport()->update();
    }
    QTableView::mousePressEvent(event);
}

void PriceTableView::focusInEvent(QFocusEvent* event) {
    const Qt::FocusReason reason = event->reason();
    keyboardFocus_ = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
    QTableView::focusInEvent(event);
    // Come by Tab with no cell current: the first one is, so the ring shows where the keys act.
    if (keyboardFocus_ && !currentIndex().isValid() && model() != nullptr && model()->rowCount() > 0)
        selectionModel()->setCurrentIndex(model()->index(0, 0), QItemSelectionModel::NoUpdate);
    viewport()->update();
}

void PriceTableView::focusOutEvent(QFocusEvent* event) {
    QTableView::focusOutEvent(event);
    viewport()->update();
}

void PriceTableView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    viewport()->update();
}

bool PriceTableView::showsFocusRing() const {
    return keyboardFocus_ && hasFocus() && currentIndex().isValid() && state() != QAbstractItemView::EditingState;
}

void PriceTableView::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    if (!showsFocusRing()) return;
    QPainter painter(viewport());
    paintFocusRing(painter, *this, visualRect(currentIndex()), 4);
}

// --- Pane

PricingSettingsPane::PricingSettingsPane(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), lastTask_(readyFuture()) {
    setMinimumHeight(400);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    auto* intro = new WrappingText(
        QStringLiteral("Rates in US dollars per million tokens. A model matches by exact id, then the longest id "
                       "prefix, then a family keyword such as \u201Copus\u201D. Models with no match are counted but "
                       "not costed."),
        Typo::label(), Ink(Palette::secondaryText), this);
    // No taller than their width needs: the table below takes the room left.
    QSizePolicy fitted(QSizePolicy::Preferred, QSizePolicy::Maximum);
    fitted.setHeightForWidth(true);
    intro->setSizePolicy(fitted);
    column->addWidget(intro);
    problem_ = new WrappingText({}, Typo::label(), Ink(Palette::primaryText), this);
    problem_->setSizePolicy(fitted);
    problem_->hide();
    column->addWidget(problem_);

    table_ = new PriceTableModel(this);
    view_ = new PriceTableView(this);
    view_->setModel(table_);
    view_->setItemDelegate(new PriceCellDelegate(view_));
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setAlternatingRowColors(true);
    // Rows told apart by their alternating fill, as in the other tables: no grid, and a header as
    // tall as a row.
    view_->setShowGrid(false);
    view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view_->verticalHeader()->setMinimumSectionSize(TableLayout::rowHeight);
    view_->verticalHeader()->setDefaultSectionSize(TableLayout::rowHeight);
    view_->horizontalHeader()->setFixedHeight(TableLayout::rowHeight);
    view_->horizontalHeader()->setHighlightSections(false);
    view_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::AnyKeyPressed);
    view_->verticalHeader()->hide();
    view_->setMinimumHeight(200);
    view_->horizontalHeader()->setStretchLastSection(false);
    view_->horizontalHeader()->setFont(Typo::label());
    for (int section = 0; section < table_->columnCount(); ++section)
        view_->horizontalHeader()->resizeSection(section, kIdealWidths[section]);
    view_->horizontalHeader()->setMinimumSectionSize(kMinimumWidths[1]);
    view_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Framed like the cards: a rounded surface, the table inset enough to clear its corners.
    view_->setFrameShape(QFrame::NoFrame);
    auto* surface = new CardSurface(CardSurface::cornerRadius / 2, this);
    surface->contentLayout()->addWidget(view_);
    column->addWidget(surface, 1);
    // Whatever way an editor closes (Return, another cell, elsewhere), the list is sent if it changed.
    connect(view_, &PriceTableView::editorClosed, this, &PricingSettingsPane::save);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    add_ = new SymbolButton(QStringLiteral("plus"), 12, {}, QStringLiteral("Add price"), this);
    connect(add_, &QAbstractButton::clicked, this, &PricingSettingsPane::addEntry);
    remove_ = new SymbolButton(QStringLiteral("minus"), 12, {}, QStringLiteral("Remove price"), this);
    remove_->setEnabled(false);
    connect(remove_, &QAbstractButton::clicked, this, &PricingSettingsPane::removeSelected);
    auto* resetButton = new TextLinkButton(QStringLiteral("Reset to defaults"), this);
    resetButton->setFont(Typo::label());
    connect(resetButton, &QAbstractButton::clicked, this, &PricingSettingsPane::reset);
    buttons->addWidget(add_);
    buttons->addWidget(remove_);
    buttons->addStretch(1);
    buttons->addWidget(resetButton);
    column->addLayout(buttons);
    connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { remove_->setEnabled(view_->selectionModel()->hasSelection()); });
    connect(table_, &QAbstractItemModel::modelReset, this,
            [this] { remove_->setEnabled(view_->selectionModel()->hasSelection()); });

    auto* note = new QHBoxLayout;
    note->setSpacing(6);
    note->addWidget(new SymbolView(QStringLiteral("info.circle"), 12, Ink(Palette::secondaryText), this));
    defaults_ = new TextLine({}, Typo::caption(), Ink(Palette::secondaryText), this);
    defaults_->setElideMode(Qt::ElideRight);
    note->addWidget(defaults_, 1);
    column->addLayout(note);
    column->addWidget(new TextLine(
        QStringLiteral("Subscriptions are billed differently; these figures are API-equivalent estimates."),
        Typo::caption(), Ink(Palette::secondaryText), this));
    status_ = new WrappingText({}, Typo::caption(), Ink(Palette::primaryText), this);
    status_->hide();
    column->addWidget(status_);

    applyBook(PriceBook{});
    // Until a book is in, an added row would be the whole list sent, in place of the stored one.
    add_->setEnabled(false);
    // Demo mode switched, or the database opened again: the prices are the new provider's, and an
    // edit of the old one's list must not reach it.
    connect(&model_, &AppModel::providerChanged, this, [this] {
        if (isVisible()) startAnew();
    });
}

PricingSettingsPane::~PricingSettingsPane() {
    loading_.request_stop();
    endWaitsOf(this);
}

void PricingSettingsPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window coming back from the task bar shows the pane as it was.
    if (!event->spontaneous()) startAnew();
}

void PricingSettingsPane::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (event->spontaneous()) return;
    // Another tab, or the window closed: the cell being edited is left, so what it holds is sent.
    view_->commitOpenEditor();
    loading_.request_stop();
}

void PricingSettingsPane::startAnew() {
    loading_.request_stop();
    loading_ = std::stop_source();
    setMessage(std::nullopt);
    applyBook(PriceBook{});
    add_->setEnabled(false);
    lastTask_ = load();
}

QString PricingSettingsPane::defaultsNote() const { return defaults_->text(); }

QString PricingSettingsPane::problemNote() const { return problem_->isHidden() ? QString() : problem_->text(); }

void PricingSettingsPane::setMessage(std::optional<std::string> message) {
    message_ = std::move(message);
    status_->setText(message_ ? qtText(*message_) : QString());
    status_->setVisible(message_.has_value());
}

void PricingSettingsPane::applyBook(PriceBook book) {
    saved_ = book.entries;
    defaultsDate_ = book.defaultsDate;
    table_->setEntries(std::move(book.entries));
    problem_->setText(book.problem ? qtText(book.problem->text()) : QString());
    problem_->setVisible(book.problem.has_value());
    defaults_->setText(QStringLiteral("Defaults set %1 \u2014 estimates at public API rates, not live prices.")
                           .arg(qtText(defaultsDate_)));
}

QFuture<void> PricingSettingsPane::load() {
    const std::shared_ptr<DashboardProviding> provider = model_.provider();
    const std::stop_token token = loading_.get_token();
    // Behind the writes already sent (an edit sent as the pane went away among them), so the book
    // read holds them.
    return ProviderWrites::of(model_)
        .read(this, token, [provider](std::stop_token stop) { return provider->priceBook(stop); })
        .then(this, [this, token](Answer<PriceBook> answer) {
            // The pane went away, or started again, while the provider answered.
            if (token.stop_requested()) return;
            if (answer.value) {
                applyBook(std::move(*answer.value));
                add_->setEnabled(true);
            } else if (answer.error) {
                setMessage("Couldn't load prices: " + failureMessage(answer.error));
            }
        });
}

void PricingSettingsPane::save() {
    if (table_->entries() == saved_) return;
    const std::vector<PriceEntry> sent = table_->entries();
    const std::shared_ptr<DashboardProviding> provider = model_.provider();
    QPointer<PricingSettingsPane> self(this);
    lastTask_ =
        ProviderWrites::of(model_)
            .send([provider, sent](std::stop_token stop) { provider->updatePriceBook(sent, stop); })
            .then(&model_, [self, sent](Answer<std::monostate> answer) {
                if (!self) return;
                if (answer.succeeded()) {
                    // What was sent is saved, not what the table holds by now.
                    self->saved_ = sent;
                    self->setMessage(std::nullopt);
                    self->problem_->hide();  // the saved list is in use now
                } else if (answer.error) {
                    self->setMessage("Couldn't save prices: " + failureMessage(answer.error));
                }
            });
}

void PricingSettingsPane::addEntry() {
    std::vector<PriceEntry> entries = table_->entries();
    entries.push_back(PriceEditing::newEntry());
    table_->setEntries(std::move(entries));
    save();
}

void PricingSettingsPane::removeSelected() {
    std::set<Uuid> selection;
    for (const QModelIndex& row : view_->selectionModel()->selectedRows())
        selection.insert(table_->entries()[static_cast<size_t>(row.row())].id);
    if (selection.empty()) return;
    view_->selectionModel()->clear();
    table_->setEntries(PriceEditing::removing(table_->entries(), selection));
    save();
}

void PricingSettingsPane::reset() {
    const std::shared_ptr<DashboardProviding> provider = model_.provider();
    QPointer<PricingSettingsPane> self(this);
    lastTask_ = ProviderWrites::of(model_)
                    .send([provider](std::stop_token stop) { return provider->resetPriceBook(stop); })
                    .then(&model_, [self](Answer<PriceBook> answer) {
                        if (!self) return;
                        if (answer.value) {
                            self->applyBook(std::move(*answer.value));
                            self->add_->setEnabled(true);
                        } else if (answer.error) {
                            self->setMessage("Couldn't reset prices: " + failureMessage(answer.error));
                        }
                    });
}

}  // namespace quendar::app
