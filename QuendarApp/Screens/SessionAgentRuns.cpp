/*
 * Builds one clickable row per agent run and marks the row that matches the current turn scope. A
 * click doesn't change the scope here: it works out the wanted scope and passes it to the
 * callback, and the highlight moves when the owner calls `setScope` in return. The rows are built
 * once, in the constructor, in the order of the runs.
 */
#include "Screens/SessionAgentRuns.h"

#include "Components/RowButton.h"
#include "Components/SmallComponents.h"
#include "Components/SymbolView.h"
#include "Components/TextLine.h"
#include "Screens/SessionDetailTexts.h"
#include "Style/Typography.h"
#include "Support/QtText.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace quendar::app {

SessionAgentRuns::SessionAgentRuns(std::vector<AgentRunRow> runs, std::function<void(const TurnListScope&)> changeScope,
                                   QWidget* parent)
    : QWidget(parent), runs_(std::move(runs)), changeScope_(std::move(changeScope)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new SectionHeader(QStringLiteral("Agent runs"),
                                        runs_.empty() ? std::nullopt : std::optional<QString>(QString::number(runs_.size()))));
    const Ink secondary(Palette::secondaryText);
    if (runs_.empty()) {
        column->addWidget(new TextLine(QStringLiteral("No subagents ran in this session."), Typo::label(), secondary));
        // No rows are made, so `rows_` stays empty and a later `setScope` only stores the scope.
        return;
    }
    for (const AgentRunRow& run : runs_) {
        auto* row = new RowButton(Ink(Palette::accentSelection));
        row->row()->setContentsMargins(8, 4, 8, 4);
        row->row()->setSpacing(8);
        auto* type = new Pill(qtText(run.type), Palette::accent, true);
        type->setMaximumWidth(130);
        row->addWidget(type, 0, Qt::AlignVCenter);
        row->addWidget(new TextLine(qtText(SessionDetailTexts::runStatus(run.status)), Typo::caption(), secondary), 0,
                       Qt::AlignVCenter);
        auto* summary = new TextLine(qtText(SessionDetailTexts::runSummary(run)), Typo::caption(), secondary);
        summary->setElideMode(Qt::ElideRight);
        row->addWidget(summary, 0, Qt::AlignVCenter);
        row->row()->addSpacing(4);
        row->row()->addStretch(1);
        row->addWidget(new TextLine(qtText(SessionDetailTexts::cost(run.cost)), Typo::label(), Ink(Palette::primaryText)), 0,
                       Qt::AlignVCenter);
        row->addWidget(new SymbolView(QStringLiteral("chevron.right"), 10, Ink(Palette::tertiaryText)), 0, Qt::AlignVCenter);
        // Joins the texts shown in the row into one name, so that a screen reader can announce the
        // button as a whole.
        row->setAccessibleName(qtText(run.type) + QStringLiteral(", ") + qtText(SessionDetailTexts::runStatus(run.status)) +
                               QStringLiteral(", ") + qtText(SessionDetailTexts::runSummary(run)) + QStringLiteral(", ") +
                               qtText(SessionDetailTexts::cost(run.cost)));
        row->setAccessibleDescription(QStringLiteral("Shows only this run's turns"));
        const std::string id = run.id;
        // `scope_` is read at the time of the click, not when the row is built, so clicking the
        // run already chosen asks for all turns. The callback may be empty, and calling an empty
        // `std::function` would throw.
        connect(row, &QAbstractButton::clicked, this, [this, id] {
            if (changeScope_) changeScope_(SessionDetailTexts::choosing(scope_, id));
        });
        rows_.push_back(row);
        column->addWidget(row);
    }
    column->addWidget(new TextLine(QStringLiteral("Select a run to list only its turns."), Typo::caption(), secondary));
}

void SessionAgentRuns::setScope(const TurnListScope& scope) {
    scope_ = scope;
    // `rows_[i]` belongs to `runs_[i]`, as the constructor adds one row for each run in order;
    // both lists must stay in step. With no agent in the scope the comparison is false for every
    // id, so all rows lose their highlight.
    for (size_t index = 0; index < rows_.size(); ++index) rows_[index]->setSelected(scope_.agentID() == runs_[index].id);
}

}  // namespace quendar::app
