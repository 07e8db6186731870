#pragma once
// The main window: the toolbar (the screen's title over the filter's description, the search
// field, the scan, share and filter controls), the sidebar beside the detail area, and three
// layers over everything in this order: the command palette, the notice banner and, on the first
// start, the welcome card that blocks the window until the user starts.

#include <QLineEdit>
#include <QMainWindow>
#include <QRectF>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>

namespace quendar::app {

class AppModel;
class CommandPaletteOverlay;
class Sidebar;
class TextLine;

// The toolbar's search field: Return submits, and the application's palette shortcut is never
// taken as a line-editing key.
class SearchField final : public QLineEdit {
    Q_OBJECT

public:
    static constexpr double glassLeft = 8;
    static constexpr double glassSide = 15;
    static constexpr double glassGap = 7;

    explicit SearchField(QWidget* parent = nullptr);

    // Where the magnifying glass is drawn.
    QRectF glassRect() const;

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void followPalette();
};

// The short-lived message at the bottom centre: 2 seconds for a text of at most 40 characters,
// else 6, counted from when that text was set; it then fades (and, with motion, slides) away.
class NoticeBanner final : public QWidget {
    Q_OBJECT

public:
    static constexpr int bottomGap = 20;

    explicit NoticeBanner(AppModel& model, QWidget* parent = nullptr);
    ~NoticeBanner() override;

    // By user-perceived characters.
    static std::chrono::milliseconds displayTime(const QString& text);

    QString text() const { return text_; }
    // Whether the banner shows a notice (also while it leaves).
    bool isShowing() const { return isVisible(); }
    // Keeps the banner at the bottom centre of its parent.
    void place();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();
    void startTimer();
    void leave();

    AppModel& model_;
    QString text_;
    std::optional<std::stop_source> timer_;
    bool leaving_ = false;
    int arrivals_ = 0;  // counts arrivals, so an older one's steps stop
    double opacity_ = 1.0;
    double drop_ = 0.0;  // points below its place while it comes or goes
};

// The dimmed layer and the welcome card around the registered first-run sheet; it swallows every
// click outside the card.
class WelcomeOverlay final : public QWidget {
    Q_OBJECT

public:
    WelcomeOverlay(AppModel& model, QWidget* parent = nullptr);

    QWidget* sheet() const { return sheet_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Centres the card at the height its width needs, again whenever its contents change size.
    void placeCard();

    QWidget* card_;
    QWidget* sheet_;
};

class MainToolbar final : public QWidget {
    Q_OBJECT

public:
    static constexpr int barHeight = 52;

    explicit MainToolbar(AppModel& model, QWidget* parent = nullptr);

    SearchField* searchField() const { return search_; }
    QString title() const;
    QString subtitle() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void followTitle();

    AppModel& model_;
    TextLine* title_;
    TextLine* subtitle_;
    SearchField* search_;
};

class MainWindow final : public QMainWindow {
    Q_OBJECT

public:
    static constexpr int minimumContentWidth = 980;
    static constexpr int minimumContentHeight = 640;
    static constexpr int defaultWidth = 1280;
    static constexpr int defaultHeight = 820;

    // `quit` ends the application when the window closes and no tray item stays.
    MainWindow(AppModel& model, std::function<void()> quit, QWidget* parent = nullptr);

    MainToolbar* toolbar() const { return toolbar_; }
    Sidebar* sidebar() const { return sidebar_; }
    QWidget* detailArea() const { return detail_; }
    CommandPaletteOverlay* paletteOverlay() const { return palette_; }
    NoticeBanner* noticeBanner() const { return banner_; }
    // Present only while the first-run welcome is up (and a first-run sheet is registered).
    WelcomeOverlay* welcomeOverlay() const { return welcome_; }

    // What closing the window does: hide it (the tray item stays) or quit.
    void setCloseHides(std::function<bool()> closeHides) { closeHides_ = std::move(closeHides); }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void followFirstRun();
    void layoutOverlays();

    AppModel& model_;
    std::function<void()> quit_;
    std::function<bool()> closeHides_;
    QWidget* content_;
    MainToolbar* toolbar_;
    Sidebar* sidebar_;
    QWidget* detail_;
    CommandPaletteOverlay* palette_;
    NoticeBanner* banner_;
    WelcomeOverlay* welcome_ = nullptr;
};

}  // namespace quendar::app
