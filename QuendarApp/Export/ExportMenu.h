#pragma once
// The "Export" menu of a table card: "Export as CSV…" and "Export as JSON…" of the table of one kind
// for the current filter, with the rows the card shows in the order it shows them. While the menu
// is on screen it keeps those row keys as the kind's entry of the row orders (what the command
// palette exports); hiding or destroying it removes the entry. What exporting and recording do is
// installed once by the application (actionsFor: its model and exporter).

#include "Data/ExportKind.h"

#include <QToolButton>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quendar::app {

class AppModel;

class ExportMenu : public QToolButton {
    Q_OBJECT

public:
    // The row keys of the rows shown, in display order; absent: no particular rows (every row).
    using Keys = std::optional<std::vector<std::string>>;

    struct Actions {
        // An export of the kind's table in the format, of the given rows.
        std::function<void(ExportKind, ExportFileFormat, const Keys&)> exportTable;
        // The kind's entry of the row orders becomes the keys; absent keys remove it.
        std::function<void(ExportKind, const Keys&)> recordRowOrder;
    };
    static void setActions(Actions actions);
    // Exports through the exporter; row orders in the model's exportOrders. Does nothing once the
    // model is gone.
    static Actions actionsFor(AppModel& model);

    ExportMenu(ExportKind kind, Keys keys = std::nullopt, QWidget* parent = nullptr);
    ~ExportMenu() override;

    ExportKind kind() const { return kind_; }
    const Keys& keys() const { return keys_; }
    // Recorded at once while the menu is on screen.
    void setKeys(Keys keys);
    static QString helpText();
    // "Export as CSV…", "Export as JSON…".
    static QString itemTitle(ExportFileFormat format);

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void record(const Keys& keys);

    ExportKind kind_;
    Keys keys_;
    bool onScreen_ = false;
};

}  // namespace quendar::app
