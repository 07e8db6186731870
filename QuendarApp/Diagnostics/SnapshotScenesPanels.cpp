// The scene groups that capture views other than the plain screens: one session in detail, the
// tool inspector and a dismissed insight, the command palette, and the stand-alone panels.
#include "Diagnostics/SnapshotScenes.h"

#include <QPainter>
#include <QVBoxLayout>

#include "Loading/ScreenStore.h"
#include "Model/AppModel.h"
#include "Screens/SessionDetailView.h"
#include "Screens/ToolDetailView.h"
#include "Shell/MenuBarPopover.h"
#include "Shell/SettingsWindow.h"
#include "Shell/ShellParts.h"
#include "Style/Palette.h"

namespace quendar::app {

namespace {

constexpr QSize kSessionDetailSize {408, 1600};
constexpr QSize kSessionDetailWideSize {860, 1180};
constexpr QSize kToolDetailSize {380, 1080};
constexpr QSize kMenuBarSize {340, 520};
constexpr QSize kFirstRunSize {480, 640};
constexpr QSize kSettingsSize {620, 660};

// A whole-window colour behind a view placed at the top: what a panel shows on when it stands
// alone.
class Backdrop final : public QWidget {
public:
    explicit Backdrop(PaletteColor color) : color_(color) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }

    // The content at the top, centred across (at its own width when it keeps one).
    void place(QWidget* content) {
        auto* layout = static_cast<QVBoxLayout*>(this->layout());
        layout->addWidget(content, 0, Qt::AlignTop | Qt::AlignHCenter);
        layout->addStretch(1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), color_.resolve(Palette::appearanceOf(this)));
    }

private:
    PaletteColor color_;
};

}  // namespace

std::vector<QString> SnapshotScenes::renderSessionDetail(AppModel& model) {
    settle(model, Screen::sessions);
    const std::shared_ptr<const std::vector<SessionRow>> rows = model.screens().sessions().value();
    if (!rows) return {};
    const std::optional<size_t> chosen = firstLongSession(*rows);
    if (!chosen) return {};
    const std::string id = (*rows)[*chosen].id;
    capture(std::make_unique<SessionDetailView>(model, id), kSessionDetailSize, QStringLiteral("11-session-detail"), false);
    capture(std::make_unique<SessionDetailView>(model, id), kSessionDetailWideSize, QStringLiteral("11-session-detail-wide"),
            false);
    return {QStringLiteral("11-session-detail"), QStringLiteral("11-session-detail-wide")};
}

std::vector<QString> SnapshotScenes::renderDrillDowns(AppModel& model) {
    std::vector<QString> names;
    settle(model, Screen::tools);
    if (const std::shared_ptr<const ToolsData> tools = model.screens().tools().value(); tools && !tools->tools.empty()) {
        capture(std::make_unique<ToolDetailView>(model, tools->tools.front()), kToolDetailSize,
                QStringLiteral("20-tool-inspector"), false);
        names.push_back(QStringLiteral("20-tool-inspector"));
    }

    settle(model, Screen::insights);
    std::optional<std::string> dismissed;
    if (const auto insights = model.screens().insights().value(); insights && !insights->empty()) {
        dismissed = insights->front().id;
        model.dismissInsight(*dismissed);
    }
    captureMain(model, windowSize, QStringLiteral("21-insights-dismissed"));
    if (dismissed) model.restoreInsight(*dismissed);
    names.push_back(QStringLiteral("21-insights-dismissed"));
    return names;
}

std::vector<QString> SnapshotScenes::renderPalette(AppModel& model) {
    settle(model, Screen::overview);
    model.setIsPaletteOpen(true);
    try {
        captureMain(model, windowSize, QStringLiteral("12-command-palette"));
    } catch (...) {
        model.setIsPaletteOpen(false);
        throw;
    }
    model.setIsPaletteOpen(false);
    return {QStringLiteral("12-command-palette")};
}

std::vector<QString> SnapshotScenes::renderPanels(AppModel& model) {
    std::vector<QString> names;

    auto menuBar = std::make_unique<Backdrop>(Palette::cardFill);
    menuBar->place(new MenuBarPopover(model, MenuBarPopover::Actions {}));
    capture(std::move(menuBar), kMenuBarSize, QStringLiteral("13-menu-bar"), false);
    names.push_back(QStringLiteral("13-menu-bar"));

    // The welcome card is the settings layer's; a build without it has no welcome to show.
    if (const ShellParts::ViewFactory& makeSheet = ShellParts::shared().firstRunSheet) {
        auto firstRun = std::make_unique<Backdrop>(Palette::canvas);
        firstRun->place(makeSheet(model, firstRun.get()));
        capture(std::move(firstRun), kFirstRunSize, QStringLiteral("14-first-run"), false);
        names.push_back(QStringLiteral("14-first-run"));
    }

    int position = 1;
    for (SettingsPane pane : kAllSettingsPanes) {
        const QString name =
            QStringLiteral("15-settings-%1-%2").arg(position++).arg(QString::fromUtf8(SettingsPanes::toString(pane)));
        auto settings = std::make_unique<Backdrop>(Palette::canvas);
        QWidget* view = SettingsPanes::make(pane, model, settings.get());
        // The pane fills the settings window's frame, as it does there; its content keeps to the top.
        view->setFixedSize(kSettingsSize);
        settings->place(view);
        capture(std::move(settings), kSettingsSize, name, false);
        names.push_back(name);
    }
    return names;
}

}  // namespace quendar::app
