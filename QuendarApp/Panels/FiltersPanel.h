#pragma once
// The content of the trailing filters panel: a header with "Reset", the date-range, model,
// project, branch (only while one project is chosen) and time-zone sections in a scroll area, and a
// footer that sums up the edited filter. It loads the amounts beside the rows (the facets) for the
// committed filter and data version, once per change of either.

#include <QWidget>

#include <cstdint>
#include <optional>
#include <stop_token>

#include "Data/FilterFacets.h"
#include "Data/UsageFilter.h"
#include "Model/Loadable.h"

class QPushButton;
class QVBoxLayout;

namespace quendar::app {

class AppModel;
class BranchesSection;
class ModelsSection;
class ProjectsSection;
class RangeSection;
class LimitedText;
class TimeZoneSection;

class FiltersPanel : public QWidget {
    Q_OBJECT

public:
    // What the facets were loaded for.
    struct FacetsKey {
        UsageFilter filter;
        int64_t version = 0;
        friend bool operator==(const FacetsKey&, const FacetsKey&) = default;
    };

    explicit FiltersPanel(AppModel& model, QWidget* parent = nullptr);
    ~FiltersPanel() override;

    QPushButton* resetButton() const { return reset_; }
    // The footer's text as written (its parts are held together only where it is drawn).
    QString footerText() const { return footerText_; }
    // The text with each " · " part held together, so lines break only between parts ("Local time"
    // stays on one line); a part longer than a line still breaks.
    static QString withWholeParts(const QString& text);
    RangeSection* rangeSection() const { return range_; }
    ModelsSection* modelsSection() const { return models_; }
    ProjectsSection* projectsSection() const { return projects_; }
    // Present only while the edited filter holds exactly one project.
    BranchesSection* branchesSection() const { return branches_; }
    TimeZoneSection* timeZoneSection() const { return timeZone_; }
    const Loadable<FilterFacets>& facets() const { return *facets_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void loadFacets();
    void showFacets();
    void refresh();

    AppModel& model_;
    Loadable<FilterFacets>* facets_;
    std::optional<std::stop_source> loading_;
    QPushButton* reset_;
    QVBoxLayout* sections_;
    RangeSection* range_;
    ModelsSection* models_;
    ProjectsSection* projects_;
    BranchesSection* branches_ = nullptr;
    TimeZoneSection* timeZone_;
    LimitedText* footer_;
    QString footerText_;
};

}  // namespace quendar::app
