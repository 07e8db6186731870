#pragma once
// The "Export" menu of a table card: "Export as CSV" and "Export as JSON" of the table of one kind
// for the current filter. Shown, and whenever its keys change, it records its row keys as the order
// of that kind's exports. What exporting and recording do is set once by the application.

#include "Data/ExportKind.h"

#include <QToolButton>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quendar::app {

class ExportMenu : public QToolButton {
    Q_OBJECT

public:
    using Keys = std::optional<std::vector<std::string>>;

    struct Actions {
        std::function<void(ExportKind, ExportFileFormat)> exportTable;
        std::function<void(ExportKind, const std::vector<std::string>&)> recordRowOrder;
    };
    static void setActions(Actions actions);

    ExportMenu(ExportKind kind, Keys keys = std::nullopt, QWidget* parent = nullptr);

    ExportKind kind() const { return kind_; }
    const Keys& keys() const { return keys_; }
    void setKeys(Keys keys);
    static QString helpText();

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void recordKeys();

    ExportKind kind_;
    Keys keys_;
};

}  // namespace quendar::app
