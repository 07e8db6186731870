#pragma once
// The filters panel's model, project, branch and time-zone sections. Each shows the editing filter
// (the staged edit, else the committed filter) and stages a whole edited copy on every change; the
// amounts beside the rows come from the facets the panel loaded for the committed filter.

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Data/FilterFacets.h"
#include "Panels/PanelSection.h"

class QLineEdit;
class QVBoxLayout;

namespace quendar::app {

class AppModel;
class TextLinkButton;
class SegmentedPicker;
class TextLine;

// A list of check rows that keeps the rows it can reuse, so a row keeps its keyboard focus while
// the filter follows its tick.
class CheckList : public QWidget {
    Q_OBJECT

public:
    struct Item {
        std::string key;
        QString title;
        std::optional<QString> detail;
        bool isOn = false;
        QString help;
        Qt::TextElideMode truncation = Qt::ElideRight;
    };

    explicit CheckList(std::function<void(const std::string& key, bool on)> flipped, QWidget* parent = nullptr);

    void setItems(const std::vector<Item>& items);
    std::vector<CheckRow*> rows() const;
    CheckRow* row(const std::string& key) const;

private:
    std::function<void(const std::string&, bool)> flipped_;
    QVBoxLayout* layout_;
    std::vector<std::pair<Item, CheckRow*>> shown_;
};

class ModelsSection : public PanelSection {
    Q_OBJECT

public:
    explicit ModelsSection(AppModel& model, QWidget* parent = nullptr);

    void setFacets(const std::optional<FilterFacets>& facets);
    // Every model row, group by group.
    std::vector<CheckRow*> rows() const;
    CheckRow* row(const std::string& id) const;
    TextLinkButton* allButton() const { return all_; }
    TextLinkButton* noneButton() const { return none_; }

private:
    void refresh();

    AppModel& model_;
    std::optional<FilterFacets> facets_;
    TextLinkButton* all_;
    TextLinkButton* none_;
    QVBoxLayout* groups_;
    // The groups' titles and model ids as last built, and each group's frame and rows.
    std::vector<std::string> structure_;
    std::vector<QWidget*> groupFrames_;
    std::vector<CheckList*> lists_;
    TextLine* empty_;
};

class ProjectsSection : public PanelSection {
    Q_OBJECT

public:
    explicit ProjectsSection(AppModel& model, QWidget* parent = nullptr);

    void setFacets(const std::optional<FilterFacets>& facets);
    QLineEdit* searchField() const { return search_; }
    CheckList* list() const { return list_; }
    TextLinkButton* clearButton() const { return clear_; }
    // Present only while the toggle shows.
    TextLinkButton* toggleButton() const { return toggle_; }
    QString selectionText() const;
    QString emptyText() const;

private:
    void refresh();

    AppModel& model_;
    std::optional<FilterFacets> facets_;
    bool showsAll_ = false;
    TextLinkButton* clear_;
    QLineEdit* search_;
    TextLine* selection_;
    CheckList* list_;
    TextLine* empty_;
    TextLinkButton* toggle_;
};

class BranchesSection : public PanelSection {
    Q_OBJECT

public:
    BranchesSection(AppModel& model, std::string project, QWidget* parent = nullptr);

    const std::string& project() const { return project_; }
    void setFacets(const std::optional<FilterFacets>& facets);
    CheckList* list() const { return list_; }
    TextLinkButton* clearButton() const { return clear_; }
    QString emptyText() const;

private:
    void refresh();

    AppModel& model_;
    std::string project_;
    std::optional<FilterFacets> facets_;
    TextLinkButton* clear_;
    CheckList* list_;
    TextLine* empty_;
};

class TimeZoneSection : public PanelSection {
    Q_OBJECT

public:
    explicit TimeZoneSection(AppModel& model, QWidget* parent = nullptr);

    SegmentedPicker* picker() const { return picker_; }

private:
    void refresh();

    AppModel& model_;
    SegmentedPicker* picker_;
};

}  // namespace quendar::app
