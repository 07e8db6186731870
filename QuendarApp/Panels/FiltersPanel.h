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
class TimeZoneSection;

// Two lines at most, shortened in the middle when longer.
class TwoLineText : public QWidget {
    Q_OBJECT

public:
    explicit TwoLineText(QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    // The text with each " · " part held together, so lines break only between parts ("Local time"
    // stays on one line); a part longer than a line still breaks.
    static QString withWholeParts(const QString& text);
    // The text as drawn at the current width.
    QString displayedText() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString fitted(int width) const;
    int lineCount(const QString& text, int width) const;

    QString text_;
    QString shown_;  // `text_` with its parts held together
};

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
    QString footerText() const;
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
    TwoLineText* footer_;
};

}  // namespace quendar::app
