#pragma once
// A card of tools of one kind, ranked by calls or by the cost of the turns that called them, each
// row with a bar against the top row, its calls and that cost; at most `limit` rows. Picking a row
// selects the tool (the detail area then opens its inspector); picking the selected row again
// clears the selection. The selection lives in the model, so every card shows the same one.

#include "Components/CollapsibleCard.h"
#include "Data/ExportKind.h"
#include "Data/ToolsRecords.h"

#include <optional>
#include <string>
#include <vector>

namespace quendar::app {

class AppModel;
class ExportMenu;
class RowButton;

class ToolUsageCard : public CollapsibleCard {
    Q_OBJECT

public:
    struct Setup {
        QString id;  // the card's storage id, "tools.builtin"
        QString title;
        QString subtitle;
        int64_t limit = 6;
        std::optional<ExportKind> exportKind;
    };

    ToolUsageCard(AppModel& model, Setup setup, QWidget* parent = nullptr);

    // New rows (unranked), ranking and export keys (none: every row of the table).
    void setItems(std::vector<ToolUsage> items, ToolRanking ranking, std::optional<std::vector<std::string>> exportKeys);
    void setTitle(const QString& title);

    const std::vector<ToolUsage>& shownRows() const { return shown_; }
    const std::vector<RowButton*>& rowButtons() const { return buttons_; }
    ExportMenu* exportMenu() const { return export_; }
    // What picking a shown row does.
    void pick(size_t row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    // The name, calls and cost columns every row of the card shares, for the card's width.
    void fitColumns();
    void markSelection();

    AppModel& model_;
    Setup setup_;
    std::vector<ToolUsage> items_;
    ToolRanking ranking_ = ToolRanking::calls;
    std::vector<ToolUsage> shown_;
    std::vector<RowButton*> buttons_;
    std::vector<QWidget*> names_;
    std::vector<QWidget*> bars_;
    std::vector<QWidget*> calls_;
    std::vector<QWidget*> costs_;
    ExportMenu* export_ = nullptr;
    QWidget* body_;
};

}  // namespace quendar::app
