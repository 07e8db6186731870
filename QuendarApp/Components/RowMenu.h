#pragma once
// The context menu of a usage table's chosen rows: "Copy" (the CSV of just those rows onto the
// clipboard) and "Export selection as CSV…" (a save dialog for them), both off when no row is
// chosen, then, when the table has one, a divider and its filter item. What copying and exporting
// do is installed once by the application's exporter; tables only say which rows.

#include "Data/ExportKind.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMenu;

namespace quendar::app {

class AppModel;

struct RowMenu {
    ExportKind kind = ExportKind::models;
    std::vector<std::string> keys;  // export keys of the rows acted on, in table order
    std::optional<QString> filterTitle;
    std::function<void()> filter;

    static inline const QString copyTitle = QStringLiteral("Copy");
    static inline const QString exportTitle = QStringLiteral("Export selection as CSV\u2026");

    // Each receives the table's kind, the keys and the model whose filter and provider apply.
    struct Actions {
        std::function<void(ExportKind, const std::vector<std::string>&, AppModel&)> copySelection;
        std::function<void(ExportKind, const std::vector<std::string>&, AppModel&)> exportSelection;
    };
    static void setActions(Actions actions);

    // Appends the items to the menu.
    void addTo(QMenu& menu, AppModel& model) const;
};

}  // namespace quendar::app
