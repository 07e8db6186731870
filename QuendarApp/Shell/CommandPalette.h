#pragma once
// The command palette over the main window: a search box whose list offers screens, date ranges,
// projects, actions for the current screen and the sessions the provider finds for the typed
// text. The arrow keys move the highlight (wrapping), Return or a click runs a row, Escape or a
// click beside the card closes it. Each opening starts afresh.

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <stop_token>
#include <vector>

#include "Data/SessionRecords.h"
#include "Shell/PaletteItems.h"

class QLineEdit;
class QVBoxLayout;

namespace quendar::app {

class AppModel;
class TextLine;

class PaletteRowView final : public QAbstractButton {
    Q_OBJECT

public:
    PaletteRowView(const PaletteItem& item, QWidget* parent = nullptr);

    const PaletteItem& item() const { return item_; }
    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return highlighted_; }

    QSize sizeHint() const override;

signals:
    void hovered();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    PaletteItem item_;
    bool highlighted_ = false;
};

class CommandPalette final : public QWidget {
    Q_OBJECT

public:
    static constexpr int cardWidth = 560;
    static constexpr std::chrono::milliseconds searchDelay {120};

    explicit CommandPalette(AppModel& model, QWidget* parent = nullptr);
    ~CommandPalette() override;

    // The rows shown now.
    std::vector<PaletteItem> items() const;
    PaletteSelection selection() const { return selection_; }
    // The highlighted row's position; -1 with no rows.
    int highlighted() const;
    QLineEdit* queryField() const { return field_; }
    const std::vector<SessionRow>& sessions() const { return sessions_; }
    const std::vector<PaletteRowView*>& rowViews() const { return rowViews_; }

    // Closes the palette and carries the row out; nothing for none.
    void run(const std::optional<PaletteItem>& item);
    // One step down or up; false (the key goes on) when there are no rows.
    bool moveSelection(int step);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // A click inside the card that misses a row stays with the card: only the backdrop closes it.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void queryChanged();
    void searchSessions();
    void rebuild();
    void highlight();

    AppModel& model_;
    QLineEdit* field_;
    QWidget* divider_;
    QWidget* list_;
    QVBoxLayout* listLayout_;
    QWidget* noMatchesBox_;
    TextLine* noMatches_;
    PaletteSelection selection_;
    std::vector<SessionRow> sessions_;
    std::vector<PaletteRowView*> rowViews_;
    std::optional<std::stop_source> search_;
};

// The layer that shows the palette while the model says it is open, over a dimmed backdrop.
class CommandPaletteOverlay final : public QWidget {
    Q_OBJECT

public:
    static constexpr int topGap = 90;
    static constexpr double shadowBlur = 24;
    static constexpr double shadowOffset = 10;

    // What the card's shadow covers around the card: repainted whole when the card moves or
    // changes height, so no earlier outline or shadow is left on the backdrop.
    static QRect shadowBounds(const QRect& card);

    explicit CommandPaletteOverlay(AppModel& model, QWidget* parent = nullptr);

    // The palette while open; null while closed.
    CommandPalette* palette() const { return palette_; }
    // Where the keys go when the palette closes and what had them before it opened is gone.
    void setRestingFocus(QWidget* widget) { restingFocus_ = widget; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();
    void placePalette();

    AppModel& model_;
    CommandPalette* palette_ = nullptr;
    QPointer<QWidget> focusBefore_;
    QPointer<QWidget> restingFocus_;
};

}  // namespace quendar::app
