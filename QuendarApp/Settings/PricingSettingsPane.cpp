#include "Settings/PricingSettingsPane.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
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
    editor->setAccessibleName(index.column() == 0 ? QStringLiteral("Pattern") : QStringLiteral("Rate"));
    if (index.column() != 0) {
        editor->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        editor->setFont(Typo::tableFigure());
    }
    return editor;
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

void PriceTableView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    QTableView::closeEditor(editor, hint);
    emit editorClosed();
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
    lastTask_ = load();
    // Demo mode switched, or the database opened again: the prices are the new provider's.
    connect(&model_, &AppModel::providerChanged, this, [this] { lastTask_ = load(); });
}

PricingSettingsPane::~PricingSettingsPane() { loading_.request_stop(); }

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
    return ask(this, loading_.get_token(), {}, [provider](std::stop_token stop) { return provider->priceBook(stop); })
        .then(this, [this](Answer<PriceBook> answer) {
            if (answer.value) {
                applyBook(std::move(*answer.value));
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
                        } else if (answer.error) {
                            self->setMessage("Couldn't reset prices: " + failureMessage(answer.error));
                        }
                    });
}

}  // namespace quendar::app
