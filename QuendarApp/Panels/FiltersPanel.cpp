#include "Panels/FiltersPanel.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

#include "Components/PlainControls.h"
#include "Components/TextLine.h"
#include "Model/AppModel.h"
#include "Panels/ChoiceSections.h"
#include "Panels/FilterEditing.h"
#include "Panels/RangeSection.h"
#include "Style/Palette.h"
#include "Style/Typography.h"

namespace quendar::app {

// --- Two-line text

TwoLineText::TwoLineText(QWidget* parent) : QWidget(parent) {
    setFont(Typo::caption());
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void TwoLineText::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    shown_ = withWholeParts(text);
    setPlainToolTip(this, text);
    updateGeometry();
    update();
}

QString TwoLineText::withWholeParts(const QString& text) {
    const QString separator = QStringLiteral(" \u00B7 ");
    QStringList parts = text.split(separator);
    for (QString& part : parts) part.replace(QLatin1Char(' '), QChar(0x00A0));
    return parts.join(separator);
}

namespace {

// Lays the text out in lines of the width, at word boundaries where it can; returns the lines.
int layOut(QTextLayout& layout, int width) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    double y = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(std::max(1, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
        ++lines;
    }
    layout.endLayout();
    return lines;
}

}  // namespace

int TwoLineText::lineCount(const QString& text, int width) const {
    QTextLayout layout(text, font());
    return layOut(layout, width);
}

QString TwoLineText::fitted(int width) const {
    if (width <= 0 || lineCount(shown_, width) <= 2) return shown_;
    // Keep as much of both ends as two lines hold.
    const QFontMetricsF metrics(font());
    double budget = 2.0 * width;
    QString shown = metrics.elidedText(shown_, Qt::ElideMiddle, budget);
    while (budget > 0 && lineCount(shown, width) > 2) {
        budget -= metrics.averageCharWidth() * 2;
        shown = metrics.elidedText(shown_, Qt::ElideMiddle, budget);
    }
    return shown;
}

QString TwoLineText::displayedText() const { return fitted(width()); }

int TwoLineText::heightForWidth(int width) const {
    const QFontMetricsF metrics(font());
    const int lines = text_.isEmpty() ? 1 : std::min(2, lineCount(fitted(width), width));
    return static_cast<int>(std::ceil(metrics.lineSpacing() * lines));
}

QSize TwoLineText::sizeHint() const {
    const QFontMetricsF metrics(font());
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text_))), heightForWidth(width() > 0 ? width() : 250)};
}

QSize TwoLineText::minimumSizeHint() const { return {40, heightForWidth(width() > 0 ? width() : 250)}; }

void TwoLineText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(Palette::secondaryText.resolve(this));
    QTextLayout layout(displayedText(), font());
    layOut(layout, width());
    layout.draw(&painter, QPointF(0, 0));
}

// --- Panel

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
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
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
    scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    column->addWidget(new HairlineDivider(Qt::Horizontal, this));
    auto* footerBox = new QWidget(this);
    auto* footerRow = new QVBoxLayout(footerBox);
    footerRow->setContentsMargins(16, 12, 16, 12);
    footer_ = new TwoLineText(footerBox);
    footer_->setAccessibleName(QStringLiteral("Active filters"));
    footerRow->addWidget(footer_);
    column->addWidget(footerBox);

    setAccessibleName(QStringLiteral("Filters"));
    setAttribute(Qt::WA_OpaquePaintEvent, false);

    connect(facets_, &LoadableBase::phaseChanged, this, &FiltersPanel::showFacets);
    connect(&model_, &AppModel::filterChanged, this, &FiltersPanel::loadFacets);
    connect(&model_, &AppModel::dataVersionChanged, this, &FiltersPanel::loadFacets);
    for (auto signal : {&AppModel::filterChanged, &AppModel::stagedFilterChanged, &AppModel::catalogChanged,
                        &AppModel::rangeChanged, &AppModel::hasActiveFiltersChanged})
        connect(&model_, signal, this, &FiltersPanel::refresh);
    refresh();
    loadFacets();
}

FiltersPanel::~FiltersPanel() {
    if (loading_) loading_->request_stop();
}

QString FiltersPanel::footerText() const { return footer_->text(); }

void FiltersPanel::loadFacets() {
    // A new key cancels the load still running for the old one.
    if (loading_) loading_->request_stop();
    loading_.emplace();
    const std::shared_ptr<DashboardProviding> provider = model_.provider();
    const UsageFilter filter = model_.filter();
    facets_->load(FacetsKey{filter, model_.dataVersion()}, false,
                  [provider, filter](std::stop_token stop) { return provider->filterFacets(filter, stop); },
                  loading_->get_token());
}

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
    footer_->setText(footer);
    footer_->setAccessibleDescription(footer);

    const std::optional<std::string> project =
        editing.projects.size() == 1 ? std::optional<std::string>(*editing.projects.begin()) : std::nullopt;
    if (branches_ && (!project || branches_->project() != *project)) {
        sections_->removeWidget(branches_);
        branches_->hide();
        branches_->deleteLater();
        branches_ = nullptr;
    }
    if (project && !branches_) {
        branches_ = new BranchesSection(model_, *project, sections_->parentWidget());
        sections_->insertWidget(sections_->indexOf(timeZone_), branches_);
        branches_->setFacets(facets_->value() ? std::optional<FilterFacets>(*facets_->value()) : std::nullopt);
    }
}

void FiltersPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Palette::paneBackground.resolve(this));
}

}  // namespace quendar::app
