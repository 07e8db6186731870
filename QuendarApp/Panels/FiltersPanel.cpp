/*
 * Builds the panel's header, scrolling sections and footer, then keeps them in step with the model
 * along two paths. refresh() follows staged as well as committed edits and updates the footer, the
 * Reset button and the branches section. loadFacets() follows the committed filter and the data
 * version, and its result reaches the sections through showFacets(). The branches section comes
 * and goes, so both paths have to allow for its absence and a new one must be given the facets
 * already loaded.
 */
#include "Panels/FiltersPanel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Components/LimitedText.h"
#include "Components/PlainControls.h"
#include "Components/ScrollFocusRing.h"
#include "Components/TextLine.h"
#include "Components/WhenShown.h"
#include "Model/AppModel.h"
#include "Panels/ChoiceSections.h"
#include "Panels/FilterEditing.h"
#include "Panels/RangeSection.h"
#include "Style/Palette.h"
#include "Style/Typography.h"

namespace quendar::app {

FiltersPanel::FiltersPanel(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), facets_(new Loadable<FilterFacets>(this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(40);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 0, 16, 0);
    auto* title = new TextLine(QStringLiteral("Filters"), Typo::cardTitle(), Ink(Palette::primaryText), header);
    title->setAccessibleDescription(QStringLiteral("heading"));
    headerRow->addWidget(title);
    headerRow->addStretch(1);
    reset_ = new QPushButton(QStringLiteral("Reset"), header);
    reset_->setAutoDefault(false);
    reset_->setFont(Typo::label());
    setPlainToolTip(reset_, QStringLiteral("Back to the last 30 days, every model and project, local time"));
    connect(reset_, &QPushButton::clicked, this, [this] { model_.resetFilters(); });
    headerRow->addWidget(reset_);
    column->addWidget(header);
    column->addWidget(new HairlineDivider(Qt::Horizontal, this));

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With no horizontal scroll bar, the sections have to fit the width the panel gives them.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ScrollFocusRing::attach(scroll);
    auto* content = new QWidget(scroll);
    sections_ = new QVBoxLayout(content);
    sections_->setContentsMargins(16, 16, 16, 16);
    sections_->setSpacing(20);
    range_ = new RangeSection(model_, content);
    models_ = new ModelsSection(model_, content);
    projects_ = new ProjectsSection(model_, content);
    timeZone_ = new TimeZoneSection(model_, content);
    for (QWidget* section : std::initializer_list<QWidget*>{range_, models_, projects_, timeZone_})
        sections_->addWidget(section);
    sections_->addStretch(1);
    scroll->setWidget(content);
    // setWidget turns the content's fill on (the window colour); the panel paints the pane under it.
    content->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    column->addWidget(new HairlineDivider(Qt::Horizontal, this));
    auto* footerBox = new QWidget(this);
    auto* footerRow = new QVBoxLayout(footerBox);
    footerRow->setContentsMargins(16, 12, 16, 12);
    // Two lines at most, shortened in the middle when longer.
    footer_ = new LimitedText({}, Typo::caption(), Ink(Palette::secondaryText), 2, Qt::ElideMiddle, footerBox);
    QSizePolicy footerPolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Lets the layout ask the footer for its height at the current width, so that it can take one
    // line or two.
    footerPolicy.setHeightForWidth(true);
    footer_->setSizePolicy(footerPolicy);
    footer_->setAccessibleName(QStringLiteral("Active filters"));
    footerRow->addWidget(footer_);
    column->addWidget(footerBox);

    setAccessibleName(QStringLiteral("Filters"));
    setAttribute(Qt::WA_OpaquePaintEvent, false);

    connect(facets_, &LoadableBase::phaseChanged, this, &FiltersPanel::showFacets);
    // A panel kept while the window is too narrow for it asks for its choices when it shows again.
    const auto reload = whenShown(this, [this] { loadFacets(); });
    // Staged edits are left out here because the facets are keyed by the committed filter; they
    // reach refresh() below instead.
    connect(&model_, &AppModel::filterChanged, this, reload);
    connect(&model_, &AppModel::dataVersionChanged, this, reload);
    for (auto signal : {&AppModel::filterChanged, &AppModel::stagedFilterChanged, &AppModel::catalogChanged,
                        &AppModel::rangeChanged, &AppModel::hasActiveFiltersChanged})
        connect(&model_, signal, this, &FiltersPanel::refresh);
    // The connections cover later changes only, so the first state and the first load are started
    // by hand.
    refresh();
    loadFacets();
}

// Asks a load still in flight to stop, since its result has no panel left to show it.
FiltersPanel::~FiltersPanel() {
    if (loading_) loading_->request_stop();
}

// Spaces inside a part become no-break spaces, while those around the dot stay ordinary. In "Last
// 30 days · Local time" a line can therefore break beside the dot but not within "Local time".
QString FiltersPanel::withWholeParts(const QString& text) {
    const QString separator = QStringLiteral(" \u00B7 ");
    QStringList parts = text.split(separator);
    for (QString& part : parts) part.replace(QLatin1Char(' '), QChar(0x00A0));
    return parts.join(separator);
}

void FiltersPanel::loadFacets() {
    // A new key cancels the load still running for the old one.
    if (loading_) loading_->request_stop();
    // A stop source cannot be reset once stopped, so each load gets a new one.
    loading_.emplace();
    const std::shared_ptr<DashboardProviding> provider = model_.provider();
    const UsageFilter filter = model_.filter();
    // The lambda holds its own filter copy and a share of the provider, so it depends on neither
    // the panel nor the model while it runs. The key pairs that same filter with the data version,
    // which tells apart loads of one filter over different data.
    facets_->load(FacetsKey{filter, model_.dataVersion()}, false,
                  [provider, filter](std::stop_token stop) { return provider->filterFacets(filter, stop); },
                  loading_->get_token());
}

// Without a loaded value the sections are handed nothing, so they are told of that state too.
void FiltersPanel::showFacets() {
    const std::optional<FilterFacets> loaded =
        facets_->value() ? std::optional<FilterFacets>(*facets_->value()) : std::nullopt;
    models_->setFacets(loaded);
    projects_->setFacets(loaded);
    if (branches_) branches_->setFacets(loaded);
}

void FiltersPanel::refresh() {
    const UsageFilter& editing = FilterEditing::editingFilter(model_);
    reset_->setEnabled(model_.hasActiveFilters());
    const QString footer = QString::fromStdString(FilterEditing::footer(model_));
    footerText_ = footer;
    // Only the drawn text gets the no-break spaces; the tooltip, the accessible description and
    // footerText() keep the plain one.
    footer_->setText(withWholeParts(footer));
    setPlainToolTip(footer_, footer);
    footer_->setAccessibleDescription(footer);

    const std::optional<std::string> project =
        editing.projects.size() == 1 ? std::optional<std::string>(*editing.projects.begin()) : std::nullopt;
    // Going from one project to another passes through both blocks: the old section is dropped
    // here and a new one built below. With no project or several, only this block applies.
    if (branches_ && (!project || branches_->project() != *project)) {
        sections_->removeWidget(branches_);
        branches_->hide();
        // Deletion waits for the event loop, in case the section's own action led to this call and
        // its code is still on the stack. It is hidden first so that it does not linger on screen
        // until then.
        branches_->deleteLater();
        branches_ = nullptr;
    }
    if (project && !branches_) {
        branches_ = new BranchesSection(model_, *project, sections_->parentWidget());
        // Inserting at the time-zone section's index puts the branches just above it, after the
        // projects.
        sections_->insertWidget(sections_->indexOf(timeZone_), branches_);
        // The facets may have arrived before this section existed, and no further phase change
        // need follow to deliver them.
        branches_->setFacets(facets_->value() ? std::optional<FilterFacets>(*facets_->value()) : std::nullopt);
    }
}

void FiltersPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Palette::paneBackground.resolve(this));
}

}  // namespace quendar::app
