/*
 * Builds the sections of check rows and the time zone picker, and keeps them in step with the
 * model. A click gives a key and a state to a callback, which reads the editing filter at that
 * moment, makes an edited copy and stages it; the row lists are not touched there. The model's
 * signals then lead back to refresh(), which recomputes the rows from filter, catalog and facets
 * and hands them to CheckList. Facets come in separately through setFacets(). Constructors end
 * with a refresh(), so the widgets it uses must exist by then.
 */
#include "Panels/ChoiceSections.h"

#include <QLineEdit>
#include <QVBoxLayout>

#include "Components/PlainControls.h"
#include "Components/SegmentedPicker.h"
#include "Components/TextLine.h"
#include "Model/AppModel.h"
#include "Panels/ChoiceRules.h"
#include "Panels/FilterEditing.h"
#include "Style/Typography.h"
#include "Support/ModelGrouping.h"
#include "Support/QtText.h"

namespace quendar::app {

namespace {

// Starts empty and elides in the middle, so both ends of a long name stay readable.
TextLine* captionLine(QWidget* parent, Ink tone = Ink(Palette::secondaryText)) {
    auto* line = new TextLine({}, Typo::caption(), tone, parent);
    line->setElideMode(Qt::ElideMiddle);
    return line;
}

// Every section follows the editing filter and the catalog.
template <typename Section>
void followEditing(AppModel& model, Section* section, void (Section::*refresh)()) {
    // Both filter signals are needed because the editing filter is the staged edit or, without
    // one, the committed filter. The section is the connection's context, so the connections end
    // when it is destroyed.
    for (auto signal : {&AppModel::filterChanged, &AppModel::stagedFilterChanged, &AppModel::catalogChanged})
        QObject::connect(&model, signal, section, refresh);
}

}  // namespace

// --- Check list

CheckList::CheckList(std::function<void(const std::string&, bool)> flipped, QWidget* parent)
    : QWidget(parent), flipped_(std::move(flipped)), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(6);
}

// Pairs each new item with an old row of the same key and texts, builds rows for the rest, removes
// what nobody claimed and then puts the rows in the new order. The search is item by item over the
// old rows, which suits short lists.
void CheckList::setItems(const std::vector<Item>& items) {
    std::vector<std::pair<Item, CheckRow*>> next;
    for (const Item& item : items) {
        CheckRow* reused = nullptr;
        for (auto& [old, row] : shown_) {
            // The tick state is left out of the comparison on purpose: a row that differs only in
            // isOn is kept and updated below. A changed detail, such as a cost appearing once
            // facets load, does lead to a new row.
            if (row && old.key == item.key && old.title == item.title && old.detail == item.detail &&
                old.help == item.help && old.truncation == item.truncation) {
                reused = row;
                // A null pointer marks the old row as taken, so two equal items can't share one
                // widget.
                row = nullptr;
                break;
            }
        }
        if (!reused) {
            reused = new CheckRow(item.title, item.detail, item.isOn, item.help, item.truncation, this);
            // The key is captured by value because the item belongs to the caller. It stays right
            // for the row's whole life, since a row is reused only for the same key.
            connect(reused, &CheckRow::flipped, this, [this, key = item.key](bool on) { flipped_(key, on); });
        }
        reused->setOn(item.isOn);
        next.emplace_back(item, reused);
    }
    for (auto& [old, row] : shown_) {
        // Rows still set here were claimed by no item; the null ones live on in the new list.
        if (!row) continue;
        layout_->removeWidget(row);
        row->hide();
        row->deleteLater();  // it may be the row whose click led here
    }
    for (size_t index = 0; index < next.size(); ++index) {
        // Taking each row out and inserting it at its index also reorders reused rows: with A, B,
        // C shown and C, A wanted, B is already gone, C goes to 0 and A to 1.
        layout_->removeWidget(next[index].second);
        layout_->insertWidget(static_cast<int>(index), next[index].second);
        // A child added to a parent that is already visible stays hidden until it is shown.
        next[index].second->show();
    }
    shown_ = std::move(next);
    // An empty list hides itself so that it takes no room in the section's layout. Visibility set
    // from outside lasts only until the next setItems().
    QWidget::setVisible(!shown_.empty());
}

std::vector<CheckRow*> CheckList::rows() const {
    std::vector<CheckRow*> rows;
    for (const auto& [item, row] : shown_) rows.push_back(row);
    return rows;
}

// Returns nullptr for a key that is not listed, which ModelsSection::row() relies on to go on to
// the next group.
CheckRow* CheckList::row(const std::string& key) const {
    for (const auto& [item, row] : shown_) {
        if (item.key == key) return row;
    }
    return nullptr;
}

// --- Models

ModelsSection::ModelsSection(AppModel& model, QWidget* parent)
    : PanelSection(QStringLiteral("Models"), parent), model_(model) {
    all_ = addAction(QStringLiteral("All"), QStringLiteral("Include every model"),
                     [this] { model_.stage(ModelChoices::all(FilterEditing::editingFilter(model_))); });
    none_ = addAction(QStringLiteral("None"), QStringLiteral("Include no model"),
                      [this] { model_.stage(ModelChoices::none(FilterEditing::editingFilter(model_))); });
    groups_ = new QVBoxLayout;
    groups_->setContentsMargins(0, 0, 0, 0);
    groups_->setSpacing(10);
    contentLayout()->addLayout(groups_);
    empty_ = captionLine(this);
    empty_->setText(QStringLiteral("No models yet"));
    contentLayout()->addWidget(empty_);
    followEditing(model_, this, &ModelsSection::refresh);
    refresh();
}

void ModelsSection::setFacets(const std::optional<FilterFacets>& facets) {
    // Equal facets are dropped here, which spares a refresh when a reload brings the same amounts.
    if (facets == facets_) return;
    facets_ = facets;
    refresh();
}

std::vector<CheckRow*> ModelsSection::rows() const {
    std::vector<CheckRow*> all;
    for (CheckList* list : lists_) {
        for (CheckRow* row : list->rows()) all.push_back(row);
    }
    return all;
}

CheckRow* ModelsSection::row(const std::string& id) const {
    for (CheckList* list : lists_) {
        if (CheckRow* found = list->row(id)) return found;
    }
    return nullptr;
}

// Works in two stages: the group frames are rebuilt only when the grouping changed, then each list
// gets its items. A tick or new facets therefore leave the frames, and the rows that can be
// reused, in place.
void ModelsSection::refresh() {
    const UsageFilter& editing = FilterEditing::editingFilter(model_);
    const std::vector<ModelInfo>& catalog = model_.catalog().models;
    const std::vector<ModelGrouping::Group> groups = ModelGrouping::groups(catalog);
    // An absent model set means every model and an empty one means none. With an absent set only
    // None is enabled, with an empty set only All, and with a set such as one chosen model both
    // are.
    all_->setEnabled(editing.models.has_value());
    none_->setEnabled(!(editing.models && editing.models->empty()));
    empty_->setVisible(catalog.empty());

    std::vector<std::string> structure;
    for (const ModelGrouping::Group& group : groups) {
        // The control character tells a title from a model id, and an untitled group still adds an
        // entry, so group borders count too. Group A with m1 and m2, then B with m3, gives five
        // entries: A marked, m1, m2, B marked, m3.
        structure.push_back("\x1F" + group.title.value_or(""));
        for (const ModelInfo& info : group.models) structure.push_back(info.id);
    }
    if (structure != structure_) {
        // Titles and lists are children of their frame and go with it. Deletion is deferred
        // because a click in one of these rows may have led here.
        for (QWidget* frame : groupFrames_) {
            groups_->removeWidget(frame);
            frame->hide();
            frame->deleteLater();
        }
        groupFrames_.clear();
        // Must be emptied together with the frames, or rows() and row() would follow pointers to
        // deleted lists.
        lists_.clear();
        for (const ModelGrouping::Group& group : groups) {
            auto* frame = new QWidget(this);
            auto* column = new QVBoxLayout(frame);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(6);
            if (group.title) {
                auto* title = captionLine(frame, Ink(Palette::tertiaryText));
                title->setText(qtText(*group.title));
                title->setAccessibleDescription(QStringLiteral("heading"));
                column->addWidget(title);
            }
            auto* list = new CheckList(
                [this](const std::string& id, bool on) {
                    // Filter and catalog are read when the row is clicked, not when it is built,
                    // so an edit starts from the current state.
                    model_.stage(ModelChoices::setting(FilterEditing::editingFilter(model_), id, on,
                                                       model_.catalog().models));
                },
                frame);
            column->addWidget(list);
            groups_->addWidget(frame);
            groupFrames_.push_back(frame);
            lists_.push_back(list);
        }
        structure_ = structure;
    }
    const FilterFacets* facets = facets_ ? &*facets_ : nullptr;
    // The same index serves groups and lists_: either the lists were just built from these groups
    // or the structure is unchanged.
    for (size_t index = 0; index < groups.size(); ++index) {
        std::vector<CheckList::Item> items;
        for (const ModelInfo& info : groups[index].models) {
            items.push_back({info.id, qtText(info.displayName), qtText(ModelChoices::detail(info, facets)),
                             ModelChoices::isOn(editing, info.id), qtText(ModelChoices::help(info)), Qt::ElideRight});
        }
        lists_[index]->setItems(items);
    }
}

// --- Projects

ProjectsSection::ProjectsSection(AppModel& model, QWidget* parent)
    : PanelSection(QStringLiteral("Projects"), parent), model_(model) {
    clear_ = addAction(QStringLiteral("Clear"), QStringLiteral("Count every project"),
                       [this] { model_.stage(ProjectChoices::cleared(FilterEditing::editingFilter(model_))); });
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(QStringLiteral("Search projects"));
    search_->setAccessibleName(QStringLiteral("Search projects"));
    search_->setFont(Typo::label());
    search_->setClearButtonEnabled(true);
    contentLayout()->addWidget(search_);
    selection_ = captionLine(this);
    contentLayout()->addWidget(selection_);
    list_ = new CheckList(
        [this](const std::string& name, bool on) {
            model_.stage(ProjectChoices::setting(FilterEditing::editingFilter(model_), name, on));
        },
        this);
    contentLayout()->addWidget(list_);
    empty_ = captionLine(this);
    contentLayout()->addWidget(empty_);
    toggle_ = new TextLinkButton(QString(), this);
    connect(toggle_, &QAbstractButton::clicked, this, [this] {
        // Expansion is a matter of this view alone, so it is kept here and never staged.
        showsAll_ = !showsAll_;
        refresh();
    });
    contentLayout()->addWidget(toggle_);

    connect(search_, &QLineEdit::textChanged, this, &ProjectsSection::refresh);
    followEditing(model_, this, &ProjectsSection::refresh);
    refresh();
}

void ProjectsSection::setFacets(const std::optional<FilterFacets>& facets) {
    if (facets == facets_) return;
    facets_ = facets;
    refresh();
}

QString ProjectsSection::selectionText() const { return selection_->text(); }

// Asks for visibility relative to this section, so the answer is right even while the section
// itself is not on screen.
QString ProjectsSection::emptyText() const { return empty_->isVisibleTo(this) ? empty_->text() : QString(); }

// The search narrows the catalog to the matches, and the expansion state and chosen projects then
// decide which of those are listed. Facets take part in the matching step as well as in the
// amounts, so new facets can reorder rows.
void ProjectsSection::refresh() {
    const UsageFilter& editing = FilterEditing::editingFilter(model_);
    const std::vector<std::string>& catalog = model_.catalog().projects;
    const std::string search = search_->text().toStdString();
    const FilterFacets* facets = facets_ ? &*facets_ : nullptr;
    const bool searching = ProjectChoices::isSearching(search);
    const std::vector<std::string> matching = ProjectChoices::matching(catalog, search, facets);
    const std::vector<std::string> listed = ProjectChoices::listed(matching, searching, showsAll_, editing.projects);

    clear_->setEnabled(!editing.projects.empty());
    // Counts come from the filter and the whole catalog, so typing a search does not change this
    // line.
    selection_->setText(qtText(ProjectChoices::selectionText(editing.projects.size(), catalog.size())));
    std::vector<CheckList::Item> items;
    for (const std::string& name : listed) {
        // Without facets the shared empty map only gives the call something to refer to; the null
        // pointer passed along is what tells "not loaded" from "no entry". The name is also the
        // help text, since the title may be elided.
        items.push_back({name, qtText(name), qtText(amountDetail(facets ? facets->projects : FilterFacets::empty().projects,
                                                         name, facets)),
                         ProjectChoices::isOn(editing, name), qtText(name), Qt::ElideMiddle});
    }
    list_->setItems(items);
    empty_->setText(qtText(ProjectChoices::emptyText(search, catalog.size())));
    empty_->setVisible(listed.empty());
    // The title depends on the number of matches, not of listed rows, which is smaller while the
    // list is collapsed.
    const std::optional<std::string> toggle = ProjectChoices::toggleTitle(searching, showsAll_, matching.size());
    toggle_->setVisible(toggle.has_value());
    if (toggle) {
        toggle_->setText(qtText(*toggle));
        toggle_->setAccessibleName(qtText(*toggle));
        // The new title may need another width, so the layout has to ask for the size again.
        toggle_->updateGeometry();
    }
}

// --- Branches

BranchesSection::BranchesSection(AppModel& model, std::string project, QWidget* parent)
    : PanelSection(QStringLiteral("Branches"), parent), model_(model), project_(std::move(project)) {
    clear_ = addAction(QStringLiteral("Clear"), QStringLiteral("Count every branch"),
                       [this] { model_.stage(BranchChoices::cleared(FilterEditing::editingFilter(model_))); });
    auto* projectLine = captionLine(this);
    // The project is set once at construction, so this line is not part of refresh().
    projectLine->setText(qtText(project_));
    setPlainToolTip(projectLine, qtText(project_));
    contentLayout()->addWidget(projectLine);
    list_ = new CheckList(
        [this](const std::string& name, bool on) {
            model_.stage(BranchChoices::setting(FilterEditing::editingFilter(model_), name, on));
        },
        this);
    contentLayout()->addWidget(list_);
    empty_ = captionLine(this);
    empty_->setText(QStringLiteral("No branches recorded"));
    contentLayout()->addWidget(empty_);
    followEditing(model_, this, &BranchesSection::refresh);
    refresh();
}

void BranchesSection::setFacets(const std::optional<FilterFacets>& facets) {
    if (facets == facets_) return;
    facets_ = facets;
    refresh();
}

QString BranchesSection::emptyText() const { return empty_->isVisibleTo(this) ? empty_->text() : QString(); }

void BranchesSection::refresh() {
    const UsageFilter& editing = FilterEditing::editingFilter(model_);
    const FilterFacets* facets = facets_ ? &*facets_ : nullptr;
    // Chosen branches are passed in so that one the catalog does not list still gets a row and can
    // be unticked.
    const std::vector<std::string> choices = BranchChoices::choices(model_.catalog(), project_, editing.branches);
    clear_->setEnabled(!editing.branches.empty());
    std::vector<CheckList::Item> items;
    for (const std::string& name : choices) {
        // Only the title is made readable; the key stays the raw name. A tick on "No branch" thus
        // stages the empty name.
        const QString title = qtText(BranchChoices::title(name));
        items.push_back({name, title,
                         qtText(amountDetail(facets ? facets->branches : FilterFacets::empty().branches, name, facets)),
                         BranchChoices::isOn(editing, name), title, Qt::ElideMiddle});
    }
    list_->setItems(items);
    empty_->setVisible(choices.empty());
}

// --- Time zone

TimeZoneSection::TimeZoneSection(AppModel& model, QWidget* parent)
    : PanelSection(QStringLiteral("Time zone"), parent), model_(model) {
    picker_ = new SegmentedPicker(QStringLiteral("Time zone"), {QStringLiteral("Local time"), QStringLiteral("UTC")}, 0,
                                  this);
    setPlainToolTip(picker_, QStringLiteral("Bucket days and hours in local time or UTC"));
    contentLayout()->addWidget(picker_, 0, Qt::AlignLeft);
    connect(picker_, &SegmentedPicker::selectionChanged, this, [this](int index) {
        UsageFilter edited = FilterEditing::editingFilter(model_);
        const TimeZoneChoice zone = kAllTimeZoneChoices[static_cast<size_t>(index)];
        // When refresh() moves the picker to the filter's zone, the two are already equal here, so
        // following the filter can't stage an edit of its own.
        if (edited.timeZone == zone) return;
        edited.timeZone = zone;
        model_.stage(edited);
    });
    followEditing(model_, this, &TimeZoneSection::refresh);
    refresh();
}

void TimeZoneSection::refresh() {
    // Uses the enum value as the index, while the handler above looks the index up in
    // kAllTimeZoneChoices. Both directions agree only while the enum counts from 0 in the order of
    // that array and of the picker's labels.
    picker_->setSelected(static_cast<int>(FilterEditing::editingFilter(model_).timeZone));
}

}  // namespace quendar::app
