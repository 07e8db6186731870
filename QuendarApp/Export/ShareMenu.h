#pragma once
// The toolbar's "Share" menu: copy the view's link, save or copy the one-page summary image, and the
// switch that decides whether the image names projects ("summary.includeProjectNames", read afresh
// by every image command). Each item starts its own run; nothing is ever disabled.

#include "Components/PlainControls.h"

namespace quendar::app {

class AppModel;
class UserDefaults;

class ShareMenu : public ToolbarButton {
    Q_OBJECT

public:
    // The switch is kept in `defaults`; null: the standard suite.
    explicit ShareMenu(AppModel& model, UserDefaults* defaults = nullptr, QWidget* parent = nullptr);

    static QString helpText();

private:
    UserDefaults& defaults_;
};

}  // namespace quendar::app
