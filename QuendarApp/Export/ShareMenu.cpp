/*
 * Builds the toolbar's share menu, whose items pass the copy and save commands on to the model and
 * the summary image code. The project-name switch has its truth in the settings store: the check
 * mark is loaded from there, and a toggle by the user is written back.
 */
#include "Export/ShareMenu.h"

#include <QMenu>
#include <QPointer>

#include "Components/TextLine.h"
#include "Export/SummaryImage.h"
#include "Model/AppModel.h"
#include "Support/UserDefaults.h"

namespace quendar::app {

namespace {
const QString kShareTitle = QStringLiteral("Share");
constexpr int kShareSymbol = 14;
}  // namespace

QString ShareMenu::helpText() {
    return QStringLiteral("Copy a quendarmeter:// link to this view, or save a one-page summary image");
}

ShareMenu::ShareMenu(AppModel& model, UserDefaults* defaults, QWidget* parent)
    : ToolbarButton(kShareTitle, QStringLiteral("square.and.arrow.up"), kShareSymbol, parent),
      defaults_(defaults != nullptr ? *defaults : UserDefaults::standard()) {
    setPopupMode(QToolButton::InstantPopup);
    setPlainToolTip(this, helpText());

    // The actions can outlive the model, so they hold a guarded pointer and do nothing once it is
    // gone.
    QPointer<AppModel> owner(&model);
    auto* menu = new QMenu(this);
    menu->addAction(QStringLiteral("Copy link"), this, [owner] {
        if (owner) owner->copyLink();
    });
    menu->addAction(QStringLiteral("Save summary image\u2026"), this, [owner] {
        if (owner) SummaryImage::save(*owner);
    });
    menu->addAction(QStringLiteral("Copy summary image"), this, [owner] {
        if (owner) SummaryImage::copy(*owner);
    });
    QAction* naming = menu->addAction(QStringLiteral("Name projects in the image"));
    naming->setCheckable(true);
    const QString key = QString::fromLatin1(SummaryImage::includeProjectNamesKey);
    // The stored value is what counts; the check mark follows it each time the menu opens.
    connect(menu, &QMenu::aboutToShow, naming, [this, naming, key] { naming->setChecked(defaults_.flag(key)); });
    // setChecked emits toggled as well, so refreshing the mark from the store lands here too; the
    // comparison keeps that from writing back a value just read.
    connect(naming, &QAction::toggled, this, [this, key](bool on) {
        if (defaults_.flag(key) != on) defaults_.setBool(key, on);
    });
    naming->setChecked(defaults_.flag(key));
    setMenu(menu);
}

}  // namespace quendar::app
