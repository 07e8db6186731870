#pragma once
// The main window's detail column: the selected screen and, at its trailing edge, the panel the
// model asks for (a session's detail, a tool's inspector or the filters). The panel stands in a
// column beside the screen while the screen keeps 600 points, else it floats over the screen's
// trailing edge with a shadow. The session and tool panels are resized by dragging their leading
// edge; their widths are kept in the user defaults.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

#include "Panels/PanelLayout.h"

class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace quendar::app {

class AppModel;
class SymbolButton;
class ScreenHost;
class SessionDetailView;
class ToolDetailView;
class UserDefaults;

// A panel's title row: the title and a close button (Escape closes too).
class PanelTitleBar : public QWidget {
    Q_OBJECT

public:
    PanelTitleBar(const QString& title, std::function<void()> close, QWidget* parent = nullptr);

    SymbolButton* closeButton() const { return close_; }

private:
    SymbolButton* close_;
};

// The draggable leading edge of a resizable panel: an invisible 6-point grip centred on the panel's
// hairline divider.
class ResizeEdge : public QWidget {
    Q_OBJECT

public:
    static constexpr int gripWidth = 6;
    // The grip for a divider at `dividerX` (the divider's one point is the grip's middle).
    static QRect gripGeometry(int dividerX, int height) { return {dividerX - gripWidth / 2, 0, gripWidth, height}; }

    ResizeEdge(WidthRange range, std::function<double()> width, std::function<void(double)> setWidth,
               QWidget* parent = nullptr);

    // A drag in global coordinates: its start, each move and its end.
    void beginDrag(double x);
    void dragTo(double x);
    void endDrag();
    bool isDragging() const { return startWidth_.has_value(); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    WidthRange range_;
    std::function<double()> width_;
    std::function<void(double)> setWidth_;
    std::optional<double> startWidth_;  // the width when the current drag began
    double startX_ = 0;
    bool moved_ = false;
};

class DetailArea : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* sessionWidthKey = "panel.sessionWidth";
    static constexpr const char* toolWidthKey = "panel.toolWidth";

    explicit DetailArea(AppModel& model, QWidget* parent = nullptr);
    ~DetailArea() override;

    ScreenHost* screenHost() const { return host_; }
    // The panel on screen (nullptr without one, or while the filters wait for an overlay).
    QWidget* panelFrame() const { return frame_; }
    QWidget* panelContent() const { return content_; }
    SessionDetailView* sessionView() const { return sessionView_; }
    ToolDetailView* toolView() const { return toolView_; }
    ResizeEdge* resizeEdge() const { return edge_; }
    PanelLayout::Placement placement() const { return placement_; }
    bool hasShadow() const;
    PanelLayout::Widths widths() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void follow();
    void buildPanel(const TrailingPanel& panel, bool animated);
    void dropPanel(bool animated);
    void place();
    QWidget* makeContent(const TrailingPanel& panel, QWidget* parent);
    void setWidth(PanelKind kind, double width);

    AppModel& model_;
    UserDefaults& defaults_;
    ScreenHost* host_;
    std::optional<TrailingPanel> shown_;
    PanelKind kind_ = PanelKind::none;
    QPointer<QWidget> frame_;
    QWidget* content_ = nullptr;
    SessionDetailView* sessionView_ = nullptr;
    ToolDetailView* toolView_ = nullptr;
    ResizeEdge* edge_ = nullptr;
    QGraphicsOpacityEffect* fade_ = nullptr;
    double slide_ = 0;  // points the panel still lies beyond its place while moving in
    PanelLayout::Placement placement_;
    std::optional<bool> wide_;
};

}  // namespace quendar::app
