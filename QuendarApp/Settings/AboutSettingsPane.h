#pragma once
// The settings window's About pane: the icon, the names, the version and three promises about
// privacy and cost estimates. No state, no actions.

#include <QWidget>

namespace quendar::app {

class AboutSettingsPane final : public QWidget {
    Q_OBJECT

public:
    static constexpr int minimumPaneHeight = 380;

    explicit AboutSettingsPane(QWidget* parent = nullptr);
};

}  // namespace quendar::app
