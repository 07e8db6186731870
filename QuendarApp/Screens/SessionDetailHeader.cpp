/*
 * Stacks the session's title, project, branches, times and id in one column, filled once from the
 * session row and the branch names it is given. Lines that may be cut carry a tooltip, and the id
 * has a button that copies it. The id is also held as a string of its own, so copying doesn't
 * depend on how the line displays it.
 */
#include "Screens/SessionDetailHeader.h"

#include "Components/LimitedText.h"
#include "Components/SymbolButton.h"
#include "Components/SymbolView.h"
#include "Components/SelectableLine.h"
#include "Components/TextLine.h"
#include "Model/AppModel.h"
#include "Screens/SessionDetailTexts.h"
#include "Style/Typography.h"
#include "Support/QtText.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace quendar::app {

namespace {

// Adds an empty horizontal row to `column` and returns it for filling. The column takes ownership
// of the layout through `addLayout`, so the caller must not delete it.
QHBoxLayout* line(QVBoxLayout* column, int spacing, Qt::Alignment alignment = Qt::AlignVCenter) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    row->setAlignment(alignment);
    column->addLayout(row);
    return row;
}

}  // namespace

SessionDetailHeader::SessionDetailHeader(AppModel& model, const SessionRow& session,
                                         const std::vector<std::string>& branches, QWidget* parent)
    : QWidget(parent), model_(model), sessionID_(qtText(session.id)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    const Ink secondary(Palette::secondaryText);

    const QString title = qtText(session.displayTitle());
    title_ = new LimitedText(title, Typo::system(17, QFont::DemiBold),
                             session.title ? Ink(Palette::primaryText) : secondary, 2, Qt::ElideRight);
    setPlainToolTip(title_, title);
    column->addWidget(title_);

    QHBoxLayout* projectRow = line(column, 4);
    projectRow->addWidget(new SymbolView(QStringLiteral("folder"), 11, secondary));
    project_ = new TextLine(qtText(session.project.get()), Typo::label(), secondary);
    project_->setElideMode(Qt::ElideMiddle);
    setPlainToolTip(project_, qtText(session.project.get()));
    projectRow->addWidget(project_, 1);

    // Aligned to the top because the branch text can wrap: the symbol then stays beside the first
    // line instead of sinking to the middle.
    QHBoxLayout* branchRow = line(column, 4, Qt::AlignTop);
    auto* branchSymbol = new SymbolView(QStringLiteral("arrow.triangle.branch"), 11, secondary);
    branchRow->addWidget(branchSymbol, 0, Qt::AlignTop);
    branches_ = new LimitedText(qtText(SessionDetailTexts::branchLine(branches)), Typo::label(), secondary, 2, Qt::ElideMiddle);
    // For two or more branches the tooltip lists all the names, which the line itself may elide.
    setPlainToolTip(branches_, qtText(SessionDetailTexts::branchHelp(branches)));
    branchRow->addWidget(branches_, 1);

    time_ = new TextLine(qtText(SessionDetailTexts::timeLine(session)), Typo::caption(), secondary);
    column->addWidget(time_);

    QHBoxLayout* idRow = line(column, 4);
    // Shown cut in the middle, selected and copied whole.
    id_ = new SelectableLine(sessionID_, Typo::mono(), secondary);
    setPlainToolTip(id_, sessionID_);
    idRow->addWidget(id_, 0);
    copy_ = new SymbolButton(QStringLiteral("doc.on.doc"), 12, QStringLiteral("Copy the full session ID"),
                             QStringLiteral("Copy session ID"));
    connect(copy_, &QAbstractButton::clicked, this, &SessionDetailHeader::copyID);
    idRow->addWidget(copy_);
    // The stretch takes the spare width, so the copy button stays next to the id rather than at
    // the far edge.
    idRow->addStretch(1);
}

void SessionDetailHeader::copyID() {
    // Copies the stored id, never the elided text on screen.
    QGuiApplication::clipboard()->setText(sessionID_);
    model_.setNotice(std::string("Session ID copied"));
}

}  // namespace quendar::app
