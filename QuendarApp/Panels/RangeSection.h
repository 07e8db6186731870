#pragma once
// The filters panel's first section: the nine range presets and "Custom" as radio rows, the
// "From" and "Through" date fields while the edited range is custom, and the edited range's days
// with their count. Every choice stages a whole edited filter through the model.

#include <QDate>
#include <QWidget>

#include <optional>

#include "Panels/FilterEditing.h"
#include "Panels/PanelSection.h"

class QButtonGroup;
class QDateEdit;
class QRadioButton;

namespace quendar::app {

class AppModel;
class TextLine;

class CustomDates : public QWidget {
    Q_OBJECT

public:
    explicit CustomDates(AppModel& model, QWidget* parent = nullptr);

    QDateEdit* fromField() const { return from_; }
    QDateEdit* throughField() const { return through_; }
    // Shows the edited range's days.
    void refresh();
    // A day picked for one end: ordered, bounded and staged; dropped when nothing is left.
    void pick(FilterEditing::End end, const QDate& date);

private:
    QDateEdit* field(FilterEditing::End end, const QString& title);

    AppModel& model_;
    QDateEdit* from_ = nullptr;
    QDateEdit* through_ = nullptr;
};

class RangeSection : public PanelSection {
    Q_OBJECT

public:
    explicit RangeSection(AppModel& model, QWidget* parent = nullptr);

    // The row of a preset, or of "Custom" for nothing.
    QRadioButton* choiceButton(std::optional<RangePreset> choice) const;
    CustomDates* customDates() const { return custom_; }
    QString resolvedText() const;

private:
    void refresh();
    void choose(int id);

    AppModel& model_;
    QButtonGroup* choices_;
    CustomDates* custom_;
    TextLine* resolved_;
};

}  // namespace quendar::app
