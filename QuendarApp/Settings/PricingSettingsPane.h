#pragma once
// The Pricing tab of the settings window: the price book as a table of model patterns with five
// rates in US dollars per million tokens. Each time the pane shows it starts empty and reads the
// book afresh, so prices changed elsewhere meanwhile show. Every closed cell editor (leaving the
// pane closes the open one), an added and a removed row sends the whole list to the provider
// (nothing while it equals the list last saved); a refused list keeps the user's values on screen
// and says why.

#include <QAbstractTableModel>
#include <QFuture>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QWidget>

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "Data/PriceRecords.h"

namespace quendar::app {

class AppModel;
class SymbolButton;
class TextLine;
class WrappingText;

// The rows being edited: the pattern and the five rates, shown in the display locale.
class PriceTableModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit PriceTableModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    const std::vector<PriceEntry>& entries() const { return entries_; }
    void setEntries(std::vector<PriceEntry> entries);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // A pattern as typed; a rate only as a finite number (its text parsed by the delegate).
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

private:
    std::vector<PriceEntry> entries_;
};

// Rate cells are edited as text and parsed in the display locale; text that is no number
// leaves the rate as it was.
class PriceCellDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

// The table; it says when any cell editor closes, however it closed. It is one Tab stop (Tab in
// an editor commits it and moves on past the table), its current cell wears the focus ring while
// the keyboard has it, and Escape outside an editor is the window's.
class PriceTableView final : public QTableView {
    Q_OBJECT

public:
    explicit PriceTableView(QWidget* parent = nullptr);

    bool showsFocusRing() const;

    // Takes what the open cell editor holds, if any, and closes it.
    void commitOpenEditor();

signals:
    void editorClosed();

protected:
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool keyboardFocus_ = false;  // the focus came from the keys: the current cell wears the ring
};

class PricingSettingsPane : public QWidget {
    Q_OBJECT

public:
    explicit PricingSettingsPane(AppModel& model, QWidget* parent = nullptr);
    ~PricingSettingsPane() override;

    const std::vector<PriceEntry>& entries() const { return table_->entries(); }
    const std::vector<PriceEntry>& saved() const { return saved_; }
    const std::optional<std::string>& message() const { return message_; }
    QString defaultsNote() const;
    // Why the built-in prices are in use; empty while the saved list is.
    QString problemNote() const;
    // The latest load, save or reset, for tests.
    QFuture<void> lastTask() const { return lastTask_; }

    // Sends the rows when they differ from those last saved.
    void save();
    void addEntry();
    void removeSelected();
    void reset();

    PriceTableView* tableView() const { return view_; }
    PriceTableModel* tableModel() const { return table_; }
    SymbolButton* addButton() const { return add_; }
    SymbolButton* removeButton() const { return remove_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Empties the pane and reads the book, dropping whatever an earlier read brings.
    void startAnew();
    QFuture<void> load();
    void applyBook(PriceBook book);
    void setMessage(std::optional<std::string> message);

    AppModel& model_;
    std::vector<PriceEntry> saved_;
    std::string defaultsDate_;
    std::optional<std::string> message_;
    std::stop_source loading_;
    QFuture<void> lastTask_;

    PriceTableModel* table_;
    PriceTableView* view_;
    SymbolButton* add_;
    SymbolButton* remove_;
    TextLine* defaults_;
    WrappingText* problem_;
    WrappingText* status_;
};

}  // namespace quendar::app
