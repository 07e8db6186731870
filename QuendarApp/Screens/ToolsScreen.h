#pragma once
// The tools screen: which tools the turns of the range called and what those turns cost (built-in
// tools, MCP servers, skills and plugins, each a ranked card), four depth figures, the share of
// turns by effort and by entry point, and the API errors with the latest ones, each opening its
// session. The window's search narrows the four tool cards by name without a new query; while a
// tool is selected (its inspector open) the tiles and the smaller cards take a narrower layout.

#include "Components/CollapsibleCard.h"
#include "Data/ToolsRecords.h"

#include <QWidget>

#include <vector>

namespace quendar::app {

class AdaptiveRow;
class AppModel;
class ScreenLoadView;
class ScreenPage;
class SegmentedPicker;
class StatTile;
class ToolUsageCard;

// The user's ranking choice, kept in the defaults under "tools.ranking" (calls by default).
namespace ToolRankingPreference {
inline const QString key = QStringLiteral("tools.ranking");
ToolRanking value();
void set(ToolRanking ranking);
}  // namespace ToolRankingPreference

// Shares of turns by one label (effort levels, entry points): one bar of segments, then a row per label.
class BreakdownCard : public CollapsibleCard {
    Q_OBJECT

public:
    BreakdownCard(const QString& id, const QString& title, const QString& subtitle, QWidget* parent = nullptr);
    void setItems(const std::vector<Breakdown>& items);

private:
    QWidget* body_;
    std::vector<Breakdown> items_;
    bool built_ = false;
};

class ApiErrorsCard : public CollapsibleCard {
    Q_OBJECT

public:
    explicit ApiErrorsCard(AppModel& model, QWidget* parent = nullptr);
    void setErrors(const std::vector<ApiErrorRow>& errors, const std::vector<ApiErrorItem>& recent);
    // Opens a session on the sessions screen; the selected tool stays as it is.
    void open(const std::string& sessionID);

private:
    void rebuild();

    AppModel& model_;
    QWidget* body_;
    std::vector<ApiErrorRow> errors_;
    std::vector<ApiErrorItem> recent_;
    bool built_ = false;
};

// The loaded screen.
class ToolsContent : public QWidget {
    Q_OBJECT

public:
    explicit ToolsContent(AppModel& model, QWidget* parent = nullptr);

    void setData(const ToolsData& data);
    void setRanking(ToolRanking ranking);

    // While a tool is selected (the inspector takes the room): the tiles in two rows of two and the
    // MCP, skills and plugins cards one above the other.
    bool isCompact() const;
    const std::vector<StatTile*>& tiles() const { return tiles_; }
    ToolUsageCard* builtInCard() const { return builtIn_; }
    ToolUsageCard* mcpCard() const { return mcp_; }
    ToolUsageCard* skillsCard() const { return skills_; }
    ToolUsageCard* pluginsCard() const { return plugins_; }
    AdaptiveRow* smallCards() const { return smallCards_; }
    BreakdownCard* effortCard() const { return effort_; }
    BreakdownCard* entryCard() const { return entry_; }
    ApiErrorsCard* errorsCard() const { return errors_; }

private:
    void refilter();
    void fitTileColumns();

    AppModel& model_;
    ToolsData data_;
    ToolRanking ranking_;
    QWidget* tileArea_;
    std::vector<StatTile*> tiles_;
    ToolUsageCard* builtIn_;
    ToolUsageCard* mcp_;
    ToolUsageCard* skills_;
    ToolUsageCard* plugins_;
    AdaptiveRow* smallCards_;
    BreakdownCard* effort_;
    BreakdownCard* entry_;
    ApiErrorsCard* errors_;
};

class ToolsScreen : public QWidget {
    Q_OBJECT

public:
    explicit ToolsScreen(AppModel& model, QWidget* parent = nullptr);

    // Makes the screen host build this screen for the tools screen.
    static void registerView();

    ScreenPage* page() const { return page_; }
    ScreenLoadView* loadView() const { return loadView_; }
    ToolsContent* content() const { return content_; }
    SegmentedPicker* rankingPicker() const { return picker_; }

private:
    AppModel& model_;
    ToolsContent* content_;
    ScreenLoadView* loadView_;
    SegmentedPicker* picker_;
    ScreenPage* page_;
};

}  // namespace quendar::app
