#pragma once
// The models screen's "What if" card: re-prices the filter's period with a share of one priced
// model's turns moved to another, by asking the data provider, and shows the actual cost, the
// simulated cost and the difference. Every change of the filter, the data, either model or the
// share stops the request in flight and asks again; an answer for an older question is dropped.
// Leaving the screen stops the request too.

#include "Components/CollapsibleCard.h"
#include "Data/ModelCatalog.h"
#include "Data/ModelsRecords.h"
#include "Data/UsageFilter.h"
#include "Data/WhatIfScenario.h"

#include <QFuture>

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

class QComboBox;
class QSlider;
class QStackedWidget;

namespace quendar::app {

class ProgressSpinner;
class TextLine;
class WrappingText;

namespace WhatIf {
inline constexpr double shareStep = 0.05;

std::vector<ModelInfo> pricedModels(const std::vector<ModelInfo>& models);
// The first priced model, and the first priced one whose id contains "sonnet" (else the last).
std::pair<std::string, std::string> defaultChoice(const std::vector<ModelInfo>& models);
// The explanation shown instead of the controls with fewer than two priced models.
std::optional<QString> explanation(const std::vector<ModelInfo>& models);
// "You'd save" or "It would cost", and the magnitude of the difference.
std::pair<QString, double> difference(const WhatIfResult& result);
QString movedNote(int64_t movedTurns);
}  // namespace WhatIf

class WhatIfCard : public CollapsibleCard {
    Q_OBJECT

public:
    // Asks the provider for the filter's period; the future ends with the answer, a cancellation
    // (core::OperationCancelled) or a failure (ProviderError).
    using Request = std::function<QFuture<WhatIfResult>(const UsageFilter& filter, const WhatIfScenario& scenario, std::stop_token stop)>;

    struct TaskKey {
        UsageFilter filter;
        std::string from;
        std::string to;
        double share = 0.5;
        int64_t version = 0;
        friend bool operator==(const TaskKey&, const TaskKey&) = default;
    };

    explicit WhatIfCard(Request request, QWidget* parent = nullptr);
    ~WhatIfCard() override;

    void setModels(std::vector<ModelInfo> models);
    // The filter and the data version the answer depends on.
    void setContext(UsageFilter filter, int64_t dataVersion);

    const std::string& fromModel() const { return from_; }
    const std::string& toModel() const { return to_; }
    double share() const { return share_; }
    void setFromModel(const std::string& id);
    void setToModel(const std::string& id);
    void setShare(double share);

    const std::optional<WhatIfResult>& result() const { return result_; }
    const std::optional<QString>& error() const { return error_; }
    int requestsStarted() const { return requestsStarted_; }
    // What the outcome shows: 0 the figures, 1 the error, 2 the progress indicator.
    int outcomeShown() const;

    // As a card built anew: no models chosen (the defaults are chosen again), the share at 0.5, no
    // answer and no error. Runs by itself each time the card is shown anew.
    void startAfresh();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void chooseDefaults();
    void stopRequest();
    void showShare();
    void restart();
    void rebuildPickers();
    void refreshOutcome();

    Request request_;
    std::vector<ModelInfo> models_;
    UsageFilter filter_;
    int64_t version_ = 0;
    std::string from_;
    std::string to_;
    double share_ = 0.5;
    std::optional<WhatIfResult> result_;
    std::optional<QString> error_;
    std::optional<TaskKey> running_;
    std::stop_source stop_;
    uint64_t generation_ = 0;
    int requestsStarted_ = 0;
    bool shown_ = false;

    QWidget* simulation_;
    QWidget* explained_;
    WrappingText* explanation_;
    QComboBox* fromPicker_;
    QComboBox* toPicker_;
    QSlider* slider_;
    TextLine* shareText_;
    QStackedWidget* outcome_;
    WrappingText* errorText_;
    TextLine* actual_;
    TextLine* scenario_;
    TextLine* differenceLabel_;
    TextLine* differenceValue_;
    TextLine* movedNote_;
};

}  // namespace quendar::app
