/*
 * Fills the two summary cards at the bottom of the overview: the model share with a segmented bar,
 * and the top projects with a proportion bar per entry. Both setters work alike. Unchanged data
 * returns early, the same entries in the same order only get new figures, and anything else
 * rebuilds the rows. For this the cards keep the last data, the row widgets and the pointers to
 * the figure labels, three lists that have to stay the same length and order.
 */
#include "Screens/OverviewSummaryCards.h"

#include "Components/ShareBars.h"
#include "Components/SmallComponents.h"
#include "Components/TextLine.h"
#include "Model/AppModel.h"
#include "Style/ChartScales.h"
#include "Style/Typography.h"
#include "Support/Fmt.h"
#include "Support/QtText.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quendar::app {

namespace {

// A common minimum width with right alignment lines up the costs of different rows as a column.
constexpr int kFigureWidth = 84;

void clearList(QVBoxLayout* list, std::vector<QWidget*>& widgets) {
    for (QWidget* widget : widgets) {
        // deleteLater destroys the widget once control is back in the event loop, so without
        // hiding it first the old row could still be seen beside the new ones.
        widget->hide();
        widget->deleteLater();
    }
    // Emptying the vector drops pointers that are about to dangle. takeAt hands the layout item to
    // the caller, who has to delete it; that does not delete the widget inside.
    widgets.clear();
    while (QLayoutItem* item = list->takeAt(0)) delete item;
}

TextLine* figureLine(const QString& value) {
    auto* line = new TextLine(value, Typo::label(), Ink(Palette::primaryText));
    line->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->setMinimumWidth(kFigureWidth);
    return line;
}

}  // namespace

namespace OverviewSummary {

// The models go to the scale as one list, since a colour depends on a model's place in the series.
std::vector<PaletteColor> sliceColors(const std::vector<ModelShareSlice>& slices) {
    std::vector<ModelInfo> models;
    for (const ModelShareSlice& slice : slices) models.push_back(slice.model);
    return ChartScales::modelColors(models).range;
}

std::vector<double> costFractions(const std::vector<ProjectSummary>& projects) {
    // Costs of 40, 10 and NaN give the fractions 1, 0.25 and 0. If no cost is finite, the largest
    // stays at minus infinity and the test below turns every fraction into 0, as it does when the
    // largest cost is 0.
    double largest = projects.empty() ? 1.0 : -std::numeric_limits<double>::infinity();
    for (const ProjectSummary& project : projects)
        if (std::isfinite(project.cost)) largest = std::max(largest, project.cost);
    std::vector<double> fractions;
    for (const ProjectSummary& project : projects)
        fractions.push_back(largest > 0 && std::isfinite(project.cost) ? project.cost / largest : 0.0);
    return fractions;
}

QString sessionsText(int64_t sessions) { return QString::number(sessions) + QStringLiteral(" sessions"); }

}  // namespace OverviewSummary

ModelShareSummaryCard::ModelShareSummaryCard(AppModel& model, QWidget* parent)
    : CollapsibleCard(QStringLiteral("Model share"), QStringLiteral("Input + output tokens \u00B7 cache excluded"),
                      QStringLiteral("overview.models"), parent),
      model_(model),
      bar_(new SegmentedShareBar({}, {})),
      list_(new QVBoxLayout) {
    setAccessory(new CardLink(QStringLiteral("Models"), [this] { model_.setScreen(Screen::models); }));
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(bar_);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(12);
    column->addLayout(list_);
    // The stretch takes up spare height, so the rows stay at the top when the neighbouring card is
    // taller.
    column->addStretch(1);
    setContent(body);
}

void ModelShareSummaryCard::setSlices(std::vector<ModelShareSlice> slices) {
    if (slices == slices_ && !rows_.empty()) return;
    // This has to run before slices_ is overwritten below. The four-iterator form of std::equal
    // also returns false for different lengths, so a true result means that every index into
    // slices_ has its row. A changed order counts as different models and rebuilds the rows.
    const bool sameModels = !rows_.empty() && std::equal(slices.begin(), slices.end(), slices_.begin(), slices_.end(),
                                                         [](const ModelShareSlice& a, const ModelShareSlice& b) { return a.model == b.model; });
    slices_ = std::move(slices);
    const std::vector<PaletteColor> colors = OverviewSummary::sliceColors(slices_);
    std::vector<double> shares;
    for (const ModelShareSlice& slice : slices_) shares.push_back(slice.share);
    // The bar is updated on both paths, since shares can change while the models stay the same.
    bar_->setShares(shares, colors);
    const auto showFigures = [](const ModelShareSlice& slice, const Figures& figures) {
        figures.share->setText(qtText(Fmt::percent(slice.share, 0)));
        figures.cost->setText(slice.cost ? qtText(Fmt::currency(*slice.cost)) : qtText(Fmt::noValue));
        // The empty text for a priced model matters when the label is reused: it clears the
        // explanation left from a time when the model had no price.
        setPlainToolTip(figures.cost, slice.cost ? QString() : QStringLiteral("No price-book entry matches this model."));
    };
    // The same models (so the same names and colours): only their figures change.
    if (sameModels) {
        for (size_t index = 0; index < slices_.size(); ++index) showFigures(slices_[index], figures_[index]);
        return;
    }
    clearList(list_, rows_);
    // These pointers lead to labels inside the rows just scheduled for deletion, so they are
    // cleared together with them.
    figures_.clear();
    for (size_t index = 0; index < slices_.size(); ++index) {
        const ModelShareSlice& slice = slices_[index];
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new LegendItem(Ink(colors[index]), qtText(slice.model.displayName)), 0, Qt::AlignVCenter);
        layout->addStretch(1);
        // The labels start out empty and are filled by the same lambda as on the update path, so
        // new and reused rows are formatted alike. They have no parent until the layout adds them
        // to the row.
        const Figures figures{labelStyled(QString()), figureLine(QString())};
        showFigures(slice, figures);
        layout->addWidget(figures.share, 0, Qt::AlignVCenter);
        layout->addWidget(figures.cost, 0, Qt::AlignVCenter);
        list_->addWidget(row);
        rows_.push_back(row);
        figures_.push_back(figures);
    }
}

TopProjectsCard::TopProjectsCard(AppModel& model, QWidget* parent)
    : CollapsibleCard(QStringLiteral("Top projects"), QStringLiteral("By estimated cost"), QStringLiteral("overview.projects"), parent),
      model_(model),
      list_(new QVBoxLayout) {
    // The link in the header switches the whole app to the projects screen through the model.
    setAccessory(new CardLink(QStringLiteral("Projects"), [this] { model_.setScreen(Screen::projects); }));
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(12);
    column->addLayout(list_);
    column->addStretch(1);
    setContent(body);
}

void TopProjectsCard::setProjects(std::vector<ProjectSummary> projects) {
    if (projects == projects_ && !entries_.empty()) return;
    // Projects are matched by name and position, and the old list must still be in place for it.
    // The name label is not among the stored figures, so a changed name or order needs a rebuild.
    const bool sameProjects = !entries_.empty() && std::equal(projects.begin(), projects.end(), projects_.begin(), projects_.end(),
                                                              [](const ProjectSummary& a, const ProjectSummary& b) { return a.name == b.name; });
    projects_ = std::move(projects);
    // The fractions are worked out for the whole list because the largest cost sets the scale. If
    // it rises from 40 to 80, a project that stays at 20 drops from 0.5 to 0.25, and its bar must
    // change too.
    const std::vector<double> fractions = OverviewSummary::costFractions(projects_);
    const auto showFigures = [](const ProjectSummary& project, double fraction, QWidget* entry, const Figures& figures) {
        figures.sessions->setText(OverviewSummary::sessionsText(project.sessions));
        figures.cost->setText(qtText(Fmt::currency(project.cost)));
        figures.bar->setFraction(fraction);
        // The spoken name contains the figures, so it is set again whenever they are; otherwise a
        // screen reader would read out old numbers.
        entry->setAccessibleName(qtText(project.name) + QStringLiteral(", ") + OverviewSummary::sessionsText(project.sessions) +
                                 QStringLiteral(", ") + qtText(Fmt::currency(project.cost)));
    };
    // The same projects in the same order: only their figures change.
    if (sameProjects) {
        for (size_t index = 0; index < projects_.size(); ++index)
            showFigures(projects_[index], fractions[index], entries_[index], figures_[index]);
        return;
    }
    clearList(list_, entries_);
    figures_.clear();
    for (size_t index = 0; index < projects_.size(); ++index) {
        const ProjectSummary& project = projects_[index];
        auto* entry = new QWidget;
        auto* lines = new QVBoxLayout(entry);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(4);
        auto* top = new QHBoxLayout;
        top->setContentsMargins(0, 0, 0, 0);
        auto* name = new TextLine(qtText(project.name), Typo::body(), Ink(Palette::primaryText));
        // Cutting in the middle keeps both the start and the end of a long name readable. The
        // small minimum width lets the name give way before the figures do.
        name->setElideMode(Qt::ElideMiddle);
        name->setMinimumWidth(40);
        // The braces fill the members in their declared order: sessions, cost, bar.
        const Figures figures{new TextLine(QString(), Typo::caption(), Ink(Palette::secondaryText)), figureLine(QString()),
                              new ProportionBar(0, Palette::accent)};
        showFigures(project, fractions[index], entry, figures);
        // The three texts use different type styles, so they are aligned on their baseline instead
        // of their centres.
        top->addWidget(name, 1, Qt::AlignBaseline);
        top->addWidget(figures.sessions, 0, Qt::AlignBaseline);
        top->addWidget(figures.cost, 0, Qt::AlignBaseline);
        lines->addLayout(top);
        lines->addWidget(figures.bar);
        list_->addWidget(entry);
        // Entry and figures are added in the same pass, which keeps their indexes equal to the
        // project's for the update path above.
        entries_.push_back(entry);
        figures_.push_back(figures);
    }
}

}  // namespace quendar::app
