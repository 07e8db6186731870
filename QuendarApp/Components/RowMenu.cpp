/*
 * Fills a context menu from the rows a table has chosen. The copy and export actions are shared by
 * all menus and looked up when an item is triggered, not when the menu is built.
 */
#include "Components/RowMenu.h"

#include "Components/TextLine.h"
#include "Model/AppModel.h"

#include <QMenu>
#include <QPointer>

namespace quendar::app {

namespace {
RowMenu::Actions& installedRowActions() {
    static RowMenu::Actions stored;
    return stored;
}
}  // namespace

void RowMenu::setActions(Actions actions) { installedRowActions() = std::move(actions); }

void RowMenu::addTo(QMenu& menu, AppModel& model) const {
    QPointer<AppModel> target(&model);
    // Kind and keys are copied, so the items do not depend on this RowMenu staying alive.
    const auto run = [kind = kind, keys = keys, target](auto pick) {
        const auto& action = pick(installedRowActions());
        // Nothing happens when no action is installed or the model has been destroyed.
        if (action && target) action(kind, keys, *target);
    };
    QAction* copy = menu.addAction(copyTitle, [run] { run([](const Actions& a) -> const auto& { return a.copySelection; }); });
    QAction* save = menu.addAction(exportTitle, [run] { run([](const Actions& a) -> const auto& { return a.exportSelection; }); });
    copy->setEnabled(!keys.empty());
    save->setEnabled(!keys.empty());
    if (filterTitle && filter) {
        menu.addSeparator();
        menu.addAction(withoutMnemonics(*filterTitle), [action = filter] { action(); });
    }
}

}  // namespace quendar::app
