#pragma once
// What the usage table cards share: the export menu's keys follow the rows as shown (after new rows
// and after every sort), and a right click on rows pops up the card's own menu for them.

#include "Components/UsageTableModel.h"
#include "Components/UsageTableView.h"
#include "Export/ExportMenu.h"

#include <QMenu>

#include <functional>
#include <string>
#include <vector>

namespace quendar::app::TableCardMenus {

// `keyOf` gives a row's export key; `menuFor` builds the menu for on-screen rows (none: opened on
// empty space), parented to the card.
template <typename Row, typename KeyOf>
void connect(QWidget* card, UsageTableModel<Row>* model, UsageTableView* table, ExportMenu* exportMenu, KeyOf keyOf,
             std::function<QMenu*(const std::vector<int>&, QWidget*)> menuFor) {
    const auto followRows = [model, exportMenu, keyOf] {
        std::vector<std::string> keys;
        for (const Row& row : model->shownRows()) keys.push_back(keyOf(row));
        exportMenu->setKeys(std::move(keys));
    };
    QObject::connect(model, &UsageTableModelBase::sortOrderChanged, card, followRows);
    QObject::connect(model, &QAbstractItemModel::modelReset, card, followRows);
    QObject::connect(table, &UsageTableView::menuRequested, card,
                     [card, menuFor = std::move(menuFor)](const std::vector<int>& rows, const QPoint& position) {
                         QMenu* menu = menuFor(rows, card);
                         menu->setAttribute(Qt::WA_DeleteOnClose);
                         menu->popup(position);
                     });
    followRows();
}

}  // namespace quendar::app::TableCardMenus
