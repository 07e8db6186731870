#pragma once
// The top of the session detail: the session's title, project, the branches its turns ran on,
// when it started and last changed, and its full id with a button that copies it.

#include "Data/SessionRecords.h"

#include <QWidget>

#include <string>
#include <vector>

namespace quendar::app {

class AppModel;
class LimitedText;
class SymbolButton;
class SelectableLine;
class TextLine;

class SessionDetailHeader : public QWidget {
    Q_OBJECT

public:
    SessionDetailHeader(AppModel& model, const SessionRow& session, const std::vector<std::string>& branches,
                        QWidget* parent = nullptr);

    LimitedText* titleView() const { return title_; }
    TextLine* projectView() const { return project_; }
    LimitedText* branchView() const { return branches_; }
    TextLine* timeView() const { return time_; }
    SelectableLine* idView() const { return id_; }
    SymbolButton* copyButton() const { return copy_; }

    // Puts the full id on the clipboard and says so.
    void copyID();

private:
    AppModel& model_;
    QString sessionID_;
    LimitedText* title_;
    TextLine* project_;
    LimitedText* branches_;
    TextLine* time_;
    SelectableLine* id_;
    SymbolButton* copy_;
};

}  // namespace quendar::app
