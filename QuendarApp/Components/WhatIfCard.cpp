/*
 * Prices a period's turns as if a share of one model's had gone to another, and shows the answer
 * beside the actual cost. The two models, the share, the filter and the data version make up one
 * question. Their setters store the value and end in restart(), which ignores a repeat of the
 * question already asked and otherwise stops the old request and sends a new one. An answer comes
 * back through a watcher, is checked against a generation number and lands in result_ or error_,
 * from which refreshOutcome() picks the page. restart() sends nothing until showEvent() has set
 * shown_.
 */
#include "Components/WhatIfCard.h"

#include "Support/GuiTask.h"

#include "Components/ProgressSpinner.h"
#include "Components/ShownAnew.h"
#include "Components/SmallComponents.h"
#include "Components/SymbolView.h"
#include "Components/TextLine.h"
#include "Data/ProviderError.h"
#include "Foundation/Cancellation.h"
#include "Style/Typography.h"
#include "Support/Fmt.h"
#include "Support/QtText.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QSlider>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

namespace quendar::app {

namespace WhatIf {

// Keeps the order of the list given, since defaultChoice() takes its first and last entries as
// choices.
std::vector<ModelInfo> pricedModels(const std::vector<ModelInfo>& models) {
    std::vector<ModelInfo> priced;
    for (const ModelInfo& model : models) {
        if (model.isCosted) priced.push_back(model);
    }
    return priced;
}

// Returns the ids to move from and to: the first priced model, and the first whose id contains
// "sonnet", or else the last one. Priced ids a, b-sonnet, c give {a, b-sonnet}; a, b, c give {a,
// c}. A lone priced model comes back as both, and no priced model gives two empty ids, which
// restart() takes as nothing to ask.
std::pair<std::string, std::string> defaultChoice(const std::vector<ModelInfo>& models) {
    const std::vector<ModelInfo> priced = pricedModels(models);
    if (priced.empty()) return {};
    std::string to = priced.back().id;
    for (const ModelInfo& model : priced) {
        if (model.id.find("sonnet") != std::string::npos) {
            to = model.id;
            break;
        }
    }
    return {priced.front().id, to};
}

// Doubles as a switch: rebuildPickers() shows the controls just when this is empty. Only priced
// models count, so three models of which one is priced still give the second text.
std::optional<QString> explanation(const std::vector<ModelInfo>& models) {
    const size_t priced = pricedModels(models).size();
    if (priced == 0) {
        return QStringLiteral("No priced models in this range, so there is nothing to re-price. Add prices in Settings › Pricing to "
                              "simulate a different mix.");
    }
    if (priced == 1) {
        return QStringLiteral("A simulation needs two priced models in this range: one to move turns from and one to move them to.");
    }
    return std::nullopt;
}

// The amount is never negative, as the label carries the direction. Actual 10 against scenario 7
// gives "You'd save" 3; against 12 it gives "It would cost" 2. Equal costs read as a saving of 0.
std::pair<QString, double> difference(const WhatIfResult& result) {
    const double d = result.actualCost - result.scenarioCost;
    if (d < 0) return {QStringLiteral("It would cost"), -d};
    return {QStringLiteral("You'd save"), std::abs(d)};
}

QString movedNote(int64_t movedTurns) { return QString::fromStdString(Fmt::integer(movedTurns)) + QStringLiteral(" turns moved"); }

}  // namespace WhatIf

namespace {

// A label over a figure over a note; a missing note keeps its line so figures line up.
QWidget* whatIfFigure(const QString& label, TextLine*& value, TextLine*& note, TextLine** labelOut = nullptr) {
    // The box has no parent yet; the layout the caller adds it to gives it one. The lines handed
    // back through the references are what refreshOutcome() later fills.
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* labelLine = new TextLine(label, Typo::label(), Ink(Palette::secondaryText));
    column->addWidget(labelLine);
    value = new TextLine(QString(), Typo::figureMedium(), Ink(Palette::primaryText));
    column->addWidget(value);
    note = new TextLine(QStringLiteral(" "), Typo::caption(), Ink(Palette::secondaryText));
    column->addWidget(note);
    if (labelOut) *labelOut = labelLine;
    return box;
}

}  // namespace

WhatIfCard::WhatIfCard(Request request, QWidget* parent)
    : CollapsibleCard(QStringLiteral("What if"),
                      QStringLiteral("Simulation: re-price this period with a different model mix. Nothing stored changes"),
                      QStringLiteral("models.whatif"), parent),
      request_(std::move(request)),
      filter_(UsageFilter::standard()),
      simulation_(new QWidget),
      explained_(new QWidget),
      explanation_(new WrappingText(QString(), Typo::label(), Ink(Palette::secondaryText))),
      fromPicker_(new QComboBox),
      toPicker_(new QComboBox),
      slider_(new QSlider(Qt::Horizontal)),
      shareText_(new TextLine(QString(), Typo::label(), Ink(Palette::primaryText))),
      outcome_(new QStackedWidget),
      errorText_(new WrappingText(QString(), Typo::body(), Ink(Palette::secondaryText))) {
    // Two or more priced models: the controls, a divider and the outcome.
    auto* row = new QHBoxLayout(simulation_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(28);
    auto* controls = new QWidget;
    controls->setMaximumWidth(420);
    auto* grid = new QGridLayout(controls);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    const auto label = [](const QString& title) { return new TextLine(title, Typo::label(), Ink(Palette::secondaryText)); };
    grid->addWidget(label(QStringLiteral("Move")), 0, 0);
    fromPicker_->setAccessibleName(QStringLiteral("From"));
    grid->addWidget(fromPicker_, 0, 1);
    grid->addWidget(label(QStringLiteral("To")), 1, 0);
    toPicker_->setAccessibleName(QStringLiteral("To"));
    grid->addWidget(toPicker_, 1, 1);
    grid->addWidget(label(QStringLiteral("Share")), 2, 0);
    auto* shareRow = new QHBoxLayout;
    // The slider counts whole steps, and step n stands for a share of n * shareStep, so the last
    // step is a share of 1.
    slider_->setRange(0, static_cast<int>(std::lround(1.0 / WhatIf::shareStep)));
    slider_->setAccessibleName(QStringLiteral("Share of turns moved"));
    shareRow->addWidget(slider_, 1);
    shareText_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A fixed width keeps the slider's length steady while the percentage gains or loses digits.
    shareText_->setFixedWidth(44);
    shareRow->addWidget(shareText_);
    grid->addLayout(shareRow, 2, 1);
    row->addWidget(controls, 1);
    auto* divider = new Swatch(Ink(Palette::hairline), 1);
    divider->setFixedSize(1, 96);
    row->addWidget(divider);

    auto* figures = new QWidget;
    auto* figureRow = new QHBoxLayout(figures);
    figureRow->setContentsMargins(0, 0, 0, 0);
    figureRow->setSpacing(28);
    figureRow->addWidget(new Pill(QStringLiteral("Simulation"), Palette::secondaryText, false), 0, Qt::AlignLeft | Qt::AlignVCenter);
    // Both calls below overwrite this pointer. Their note lines stay blank and are there only to
    // keep the three figures level.
    TextLine* unusedNote = nullptr;
    figureRow->addWidget(whatIfFigure(QStringLiteral("Actual"), actual_, unusedNote));
    figureRow->addWidget(whatIfFigure(QStringLiteral("With this mix"), scenario_, unusedNote));
    figureRow->addWidget(whatIfFigure(QString(), differenceValue_, movedNote_, &differenceLabel_));
    figureRow->addStretch(1);
    // The order of adding fixes the page numbers refreshOutcome() uses: 0 the figures, 1 the error
    // text, 2 the spinner.
    outcome_->addWidget(figures);
    outcome_->addWidget(errorText_);
    auto* waiting = new QWidget;
    auto* waitingRow = new QHBoxLayout(waiting);
    waitingRow->setContentsMargins(0, 0, 0, 0);
    waitingRow->addWidget(new ProgressSpinner(16), 0, Qt::AlignLeft | Qt::AlignVCenter);
    outcome_->addWidget(waiting);
    row->addWidget(outcome_, 0);
    row->addStretch(1);

    // Fewer than two: why there is nothing to simulate.
    auto* explainedRow = new QHBoxLayout(explained_);
    explainedRow->setContentsMargins(0, 0, 0, 0);
    explainedRow->setSpacing(6);
    explainedRow->addWidget(new SymbolView(QStringLiteral("info.circle"), 13, Ink(Palette::secondaryText)), 0, Qt::AlignTop);
    explainedRow->addWidget(explanation_, 1);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(simulation_);
    column->addWidget(explained_);
    setContent(body);

    // activated comes from the user's choice alone, not from setCurrentIndex(), so refilling a
    // picker is not taken for a choice. The model's id travels as the item's data, since the
    // visible text is its display name.
    connect(fromPicker_, &QComboBox::activated, this, [this](int index) { setFromModel(fromPicker_->itemData(index).toString().toStdString()); });
    connect(toPicker_, &QComboBox::activated, this, [this](int index) { setToModel(toPicker_->itemData(index).toString().toStdString()); });
    connect(slider_, &QSlider::valueChanged, this, [this](int step) { setShare(step * WhatIf::shareStep); });
    setShare(0.5);
    rebuildPickers();
    refreshOutcome();
    ShownAnew::onShownAnew(this, [this] { startAfresh(); });
}

// Asks work still in flight to stop through the token it was given.
WhatIfCard::~WhatIfCard() { stop_.request_stop(); }

// Sends no request, because the list is not part of the question; only the chosen ids are. The
// choices stay as they were even if the new list lacks them.
void WhatIfCard::setModels(std::vector<ModelInfo> models) {
    models_ = std::move(models);
    rebuildPickers();
}

// The version is part of the question, so new data under an unchanged filter is still asked about.
void WhatIfCard::setContext(UsageFilter filter, int64_t dataVersion) {
    filter_ = std::move(filter);
    version_ = dataVersion;
    restart();
}

void WhatIfCard::setFromModel(const std::string& id) {
    from_ = id;
    rebuildPickers();
    restart();
}

void WhatIfCard::setToModel(const std::string& id) {
    to_ = id;
    rebuildPickers();
    restart();
}

void WhatIfCard::setShare(double share) {
    // A NaN or infinite share becomes 0 before clamping; 1.4 becomes 1 and -0.2 becomes 0.
    share_ = std::clamp(std::isfinite(share) ? share : 0.0, 0.0, 1.0);
    showShare();
    restart();
}

void WhatIfCard::showShare() {
    const int step = static_cast<int>(std::lround(share_ / WhatIf::shareStep));
    if (slider_->value() != step) {
        // Without the blocker, valueChanged would call setShare() with the rounded step and
        // overwrite a share_ that lies between two steps.
        const QSignalBlocker quiet(slider_);
        slider_->setValue(step);
    }
    const QString percent = qtText(Fmt::percent(share_, 0));
    shareText_->setText(percent);
    slider_->setAccessibleDescription(percent);
}

void WhatIfCard::showEvent(QShowEvent* event) {
    CollapsibleCard::showEvent(event);
    // The defaults and shown_ both come before restart(): it sends nothing while a model id is
    // empty or shown_ is false.
    chooseDefaults();
    shown_ = true;
    restart();
}

void WhatIfCard::hideEvent(QHideEvent* event) {
    CollapsibleCard::hideEvent(event);
    // Off screen nobody waits for the answer; showing again asks anew.
    stopRequest();
}

// Each step has its part: the token stops the work, clearing running_ lets the same question be
// asked again, and the new generation makes a late answer fall away.
void WhatIfCard::stopRequest() {
    stop_.request_stop();
    running_.reset();
    ++generation_;
}

// Stops the request first, so an old answer cannot fill the cleared fields. The ids must be empty
// for chooseDefaults() to act. With neither result nor error left, the outcome turns to the
// spinner. A card that is not visible leaves the defaults and the request to showEvent().
void WhatIfCard::startAfresh() {
    stopRequest();
    from_.clear();
    to_.clear();
    share_ = 0.5;
    result_.reset();
    error_.reset();
    showShare();
    rebuildPickers();
    refreshOutcome();
    if (isVisible()) {
        chooseDefaults();
        restart();
    }
}

// An empty from_ means nothing has been chosen yet, so showing the card again keeps the user's
// models. If no model is priced both ids stay empty, and the next showing tries again.
void WhatIfCard::chooseDefaults() {
    if (!from_.empty()) return;
    std::tie(from_, to_) = WhatIf::defaultChoice(models_);
    rebuildPickers();
}

void WhatIfCard::rebuildPickers() {
    explanation_->setText(WhatIf::explanation(models_).value_or(QString()));
    const bool explains = WhatIf::explanation(models_).has_value();
    simulation_->setVisible(!explains);
    explained_->setVisible(explains);
    const std::vector<ModelInfo> priced = WhatIf::pricedModels(models_);
    for (QComboBox* picker : {fromPicker_, toPicker_}) {
        const std::string& chosen = picker == fromPicker_ ? from_ : to_;
        // clear() and the first addItem() move the current index; the blocker keeps those passing
        // states from the picker's listeners.
        const QSignalBlocker quiet(picker);
        picker->clear();
        int selected = -1;
        for (const ModelInfo& model : priced) {
            if (model.id == chosen) selected = picker->count();
            picker->addItem(qtText(model.displayName), qtText(model.id));
        }
        // A remembered model no longer offered matches no entry.
        picker->setCurrentIndex(selected);
    }
}

void WhatIfCard::restart() {
    if (!shown_) return;
    const TaskKey key{filter_, from_, to_, share_, version_};
    // running_ outlasts the answer, so the same question is not sent twice until stopRequest()
    // clears it or another one replaces it.
    if (running_ && *running_ == key) return;
    running_ = key;
    stop_.request_stop();
    stop_ = std::stop_source();
    const uint64_t generation = ++generation_;
    // Checked after the old request is stopped and the generation raised, so even an incomplete
    // question retires the one before it. The outcome on screen stays until a new answer arrives.
    if (from_.empty() || to_.empty() || !request_) return;
    ++requestsStarted_;
    const WhatIfScenario scenario{from_, to_, share_};
    QFuture<WhatIfResult> answer = request_(filter_, scenario, stop_.get_token());
    // Awaited by a watcher that the card owns: nothing runs once the card has gone.
    whenEnded(answer, this, [this, generation, answer] {
        // An answer to a question that has since changed is never shown.
        if (generation != generation_) return;
        try {
            if (std::exception_ptr failure = detail::failureOf(answer)) std::rethrow_exception(failure);
            // A future that was cancelled or ended without a result has nothing to read, so the
            // page stays as it is.
            if (answer.isCanceled() || answer.resultCount() == 0) return;
            result_ = answer.result();
            // refreshOutcome() looks at the error first, so an old one left here would hide the
            // new result.
            error_.reset();
        } catch (const core::OperationCancelled&) {
            return;
        } catch (const ProviderError& failure) {
            error_ = qtText(failure.message());
        } catch (const std::exception& failure) {
            error_ = QString::fromUtf8(failure.what());
        }
        refreshOutcome();
    });
}

int WhatIfCard::outcomeShown() const { return outcome_->currentIndex(); }

// An error wins over a result, which may still be held from an earlier answer. Only when both are
// missing does the spinner show.
void WhatIfCard::refreshOutcome() {
    if (error_) {
        errorText_->setText(*error_);
        outcome_->setCurrentIndex(1);
        return;
    }
    if (!result_) {
        outcome_->setCurrentIndex(2);
        return;
    }
    actual_->setText(qtText(Fmt::currency(result_->actualCost)));
    scenario_->setText(qtText(Fmt::currency(result_->scenarioCost)));
    const auto [label, amount] = WhatIf::difference(*result_);
    differenceLabel_->setText(label);
    differenceValue_->setText(qtText(Fmt::currency(amount)));
    movedNote_->setText(WhatIf::movedNote(result_->movedTurns));
    outcome_->setCurrentIndex(0);
}

}  // namespace quendar::app
