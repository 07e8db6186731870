#pragma once
// The empty state of the screens whose data holds nothing to show. With no usage recorded at all
// it says which log folders were searched and offers a scan (while a scan runs: that the logs are
// being read, without buttons); with usage recorded but none matching it names the range and
// offers to widen the filter to the last 30 days.

#include <QWidget>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Data/CalendarDay.h"
#include "Data/UsageFilter.h"

namespace quendar::app {

class AppModel;
class EmptyStateView;

namespace NoUsageText {

// The explanation when no usage is recorded: the folders searched (the default log folders under
// `home` when none are known), each shown from "~" when inside `home`.
std::string message(const std::vector<std::filesystem::path>& folders, bool scanning, const std::string& home);
// The same under the user's own home folder.
std::string message(const std::vector<std::filesystem::path>& folders, bool scanning);

// What "No usage in this range" offers: the last 30 days with every model, project and branch
// (the zone kept), or all time when that would change nothing or show nothing (all usage is older
// than the last 30 days), so the offer always leads to the data.
struct Widening {
    std::string title;  // "Show last 30 days" or "Show all time"
    UsageFilter filter;
};
Widening widening(const UsageFilter& current, const CalendarDay& today, const std::optional<CalendarDay>& latestDay);

// `path` with a leading `home` written "~": only a whole leading folder of the path, so
// /home/alice is not inside /home/al; a home of "/" (or none) leaves every path as it is.
std::string abbreviatingHome(const std::string& path, const std::string& home);

}  // namespace NoUsageText

class NoUsageView final : public QWidget {
    Q_OBJECT

public:
    explicit NoUsageView(AppModel& model, QWidget* parent = nullptr);

    EmptyStateView* stateView() const { return state_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Shown {
        QString title;
        QString message;
        QString symbol;
        std::optional<QString> actionTitle;
        bool showsSettingsLink = false;
        bool widens = false;  // the action widens the filter (else it scans)

        friend bool operator==(const Shown&, const Shown&) = default;
    };

    Shown compose() const;
    void refresh();
    // A change while the screen's data hides this view is shown when the view next shows.
    void follow();
    void act(bool widens);

    AppModel& model_;
    EmptyStateView* state_ = nullptr;
    std::optional<Shown> shown_;
    bool stale_ = false;
};

}  // namespace quendar::app
