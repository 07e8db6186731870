#include "Shell/MainWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSplitter>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include "Components/ScreenHost.h"
#include "Components/TabOrder.h"
#include "Components/TextLine.h"
#include "Model/AppModel.h"
#include "Shell/CommandPalette.h"
#include "Shell/OverlayPainting.h"
#include "Shell/ShellParts.h"
#include "Shell/Shortcuts.h"
#include "Shell/Sidebar.h"
#include "Style/LineText.h"
#include "Style/Motion.h"
#include "Style/Palette.h"
#include "Style/Symbols.h"
#include "Style/Typography.h"
#include "Support/GuiTask.h"
#include "Support/MemoryUpkeep.h"
#include "Support/QtText.h"

namespace quendar::app {

namespace {

int graphemeCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

}  // namespace

// ---- Search field

SearchField::SearchField(QWidget* parent) : QLineEdit(parent) {
    setPlaceholderText(QStringLiteral("Search"));
    setClearButtonEnabled(true);
    setFont(Typo::body());
    setFixedWidth(220);
    setAccessibleName(QStringLiteral("Search"));
    // Room for the magnifying glass, which the field draws itself at the device's pixel ratio.
    setTextMargins(static_cast<int>(glassLeft + glassSide + glassGap) - 4, 0, 0, 0);
    followPalette();
}

QRectF SearchField::glassRect() const { return {glassLeft, (height() - glassSide) / 2.0, glassSide, glassSide}; }

void SearchField::followPalette() {
    // The prompt is secondary text, as the field's symbol is.
    const QColor prompt = Palette::secondaryText.resolve(this);
    if (palette().color(QPalette::PlaceholderText) == prompt) return;
    QPalette shades = palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        shades.setColor(group, QPalette::PlaceholderText, prompt);
    setPalette(shades);
}

void SearchField::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) followPalette();
}

void SearchField::paintEvent(QPaintEvent* event) {
    QLineEdit::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Symbols::paint(painter, glassRect(), QStringLiteral("magnifyingglass"), Palette::secondaryText.resolve(this));
}

bool SearchField::event(QEvent* event) {
    // Ctrl+K deletes to the end of the line on this platform; here it opens the palette.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (QKeySequence(key->keyCombination()) == Shortcuts::goTo()) {
            event->ignore();
            return false;
        }
    }
    return QLineEdit::event(event);
}

// ---- Notice banner

namespace {

// The banner's coming and going over `Motion::standard`. It runs with reduced motion too: the banner
// then only fades, it does not slide.
void animateBanner(QObject* owner, const std::function<void(double)>& apply, const std::function<void()>& finished = {}) {
    Motion::animate(owner, Motion::standard, 0.0, 1.0, false, apply, finished);
}

}  // namespace

NoticeBanner::NoticeBanner(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QStringLiteral("Notice"));
    hide();
    connect(&model_, &AppModel::noticeChanged, this, &NoticeBanner::follow);
    follow();
}

NoticeBanner::~NoticeBanner() {
    if (timer_) timer_->request_stop();
}

std::chrono::milliseconds NoticeBanner::displayTime(const QString& text) {
    return graphemeCount(text) <= 40 ? std::chrono::milliseconds(2000) : std::chrono::milliseconds(6000);
}

QSize NoticeBanner::sizeHint() const {
    const QFontMetrics metrics(Typo::weighted(Typo::label(), QFont::Medium), this);
    return {metrics.horizontalAdvance(text_) + 32 + 6, metrics.height() + 16 + 2};
}

void NoticeBanner::place() {
    if (parentWidget() == nullptr) return;
    const QSize size = sizeHint();
    const int width = std::min(size.width(), std::max(0, parentWidget()->width() - 40));
    move((parentWidget()->width() - width) / 2,
         parentWidget()->height() - bottomGap - size.height() + static_cast<int>(drop_));
    resize(width, size.height());
}

void NoticeBanner::follow() {
    const std::optional<std::string>& notice = model_.notice();
    if (!notice) {
        // The banner's own timer clears the notice while it leaves; anyone else removes it at once.
        if (leaving_) return;
        if (timer_) timer_->request_stop();
        timer_.reset();
        hide();
        return;
    }
    const QString text = QString::fromStdString(*notice);
    if (isVisible() && !leaving_ && text == text_) return;
    // A banner already up only changes its text; one that comes rises from the bottom edge while it
    // fades in (fades only, with reduced motion).
    const bool arriving = !isVisible() || leaving_;
    leaving_ = false;
    text_ = text;
    setAccessibleDescription(text_);
    if (arriving) {
        const int arrival = ++arrivals_;
        const bool slide = !Motion::reduceMotion();
        opacity_ = 0.0;
        drop_ = slide ? sizeHint().height() + bottomGap : 0.0;
        animateBanner(this, [this, arrival, slide](double progress) {
            if (arrival != arrivals_ || leaving_) return;
            opacity_ = progress;
            drop_ = slide ? (1.0 - progress) * (height() + bottomGap) : 0.0;
            place();
            update();
        });
    }
    place();
    show();
    update();
    startTimer();
}

void NoticeBanner::startTimer() {
    if (timer_) timer_->request_stop();
    timer_.emplace();
    const std::stop_token token = timer_->get_token();
    whenEnded(model_.scheduler().sleep(displayTime(text_), token), this, [this, token] {
        if (token.stop_requested()) return;
        leave();
    });
}

void NoticeBanner::leave() {
    leaving_ = true;
    timer_.reset();
    const bool slide = !Motion::reduceMotion();
    model_.setNotice(std::nullopt);
    animateBanner(
        this,
        [this, slide](double progress) {
            if (!leaving_) return;
            opacity_ = 1.0 - progress;
            drop_ = slide ? progress * (height() + bottomGap) : 0.0;
            place();
            update();
        },
        [this] {
            if (!leaving_) return;
            leaving_ = false;
            hide();
        });
}

void NoticeBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity_);
    const QRectF shape = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor fill = Palette::cardFill.resolve(this);
    fill.setAlphaF(0.96);
    OverlayPainting::paintRoundedCard(painter, shape, shape.height() / 2, fill, Palette::hairline.resolve(this));
    const QFont font = Typo::weighted(Typo::label(), QFont::Medium);
    painter.setFont(font);
    painter.setPen(Palette::primaryText.resolve(this));
    painter.drawText(shape.adjusted(14, 0, -14, 0), Qt::AlignCenter,
                     QFontMetrics(font, this).elidedText(text_, Qt::ElideRight, static_cast<int>(shape.width()) - 28));
}

// ---- Welcome overlay

namespace {

class WelcomeCard final : public QWidget {
public:
    explicit WelcomeCard(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        OverlayPainting::paintRoundedCard(painter, QRectF(rect()), 16, Palette::canvas.resolve(this),
                                          Palette::hairline.resolve(this));
    }
};

}  // namespace

WelcomeOverlay::WelcomeOverlay(AppModel& model, QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("Welcome"));
    card_ = new WelcomeCard(this);
    auto* layout = new QVBoxLayout(card_);
    layout->setContentsMargins(0, 0, 0, 0);
    const ShellParts::ViewFactory& factory = ShellParts::shared().firstRunSheet;
    sheet_ = factory ? factory(model, card_) : nullptr;
    if (sheet_ == nullptr) sheet_ = new QWidget(card_);
    layout->addWidget(sheet_);
    setFocusProxy(sheet_);
    // The card is placed by hand: when its texts change size once shown (polished fonts at the
    // screen's pixel ratio), its height must follow, or its inner layout cuts the last lines.
    card_->installEventFilter(this);
}

bool WelcomeOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == card_ && event->type() == QEvent::LayoutRequest)
        QMetaObject::invokeMethod(this, [this] { placeCard(); }, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void WelcomeOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeCard();
}

void WelcomeOverlay::placeCard() {
    card_->layout()->activate();
    QSize size = card_->sizeHint();
    if (card_->layout()->hasHeightForWidth()) size.setHeight(card_->layout()->totalHeightForWidth(size.width()));
    card_->setGeometry((width() - size.width()) / 2, std::max(0, (height() - size.height()) / 2), size.width(),
                       size.height());
    update();  // the shadow follows the card
}

void WelcomeOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, static_cast<int>(0.28 * 255)));
    OverlayPainting::paintSoftShadow(painter, QRectF(card_->geometry()), 16, 24, 8, QColor(0, 0, 0, 64));
}

void WelcomeOverlay::mousePressEvent(QMouseEvent* event) { event->accept(); }

// ---- Toolbar

MainToolbar::MainToolbar(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setFixedHeight(barHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 6, 14, 6);
    row->setSpacing(10);

    // The titles and the scan control share the spare width evenly, whatever their texts ask for,
    // so the search field stands where the window's width alone puts it.
    auto* titleBlock = new QWidget(this);
    titleBlock->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* titles = new QVBoxLayout(titleBlock);
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(1);
    title_ = new TextLine({}, Typo::weighted(Typo::system(15), QFont::DemiBold), Ink(Palette::primaryText), titleBlock);
    title_->setElideMode(Qt::ElideRight);
    subtitle_ = new TextLine({}, Typo::caption(), Ink(Palette::secondaryText), titleBlock);
    subtitle_->setElideMode(Qt::ElideRight);
    titles->addStretch();
    titles->addWidget(title_);
    titles->addWidget(subtitle_);
    titles->addStretch();
    row->addWidget(titleBlock, 1);

    search_ = new SearchField(this);
    row->addWidget(search_);
    const ShellParts& parts = ShellParts::shared();
    for (const ShellParts::ViewFactory* factory : {&parts.scanControl, &parts.shareMenu, &parts.filterButton}) {
        if (!*factory) continue;
        if (QWidget* control = (*factory)(model_, this)) row->addWidget(control);
    }

    connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setSearch(text.toStdString()); });
    connect(search_, &QLineEdit::returnPressed, this, [this] {
        if (!screenIsSearchable(model_.screen())) model_.setScreen(Screen::sessions);
    });
    connect(&model_, &AppModel::searchChanged, this, [this] {
        const QString text = QString::fromStdString(model_.search());
        if (search_->text() != text) search_->setText(text);
    });
    connect(&model_, &AppModel::focusSearchTokenChanged, this, [this] {
        search_->setFocus(Qt::ShortcutFocusReason);
        search_->selectAll();
    });
    connect(&model_, &AppModel::screenChanged, this, &MainToolbar::followTitle);
    connect(&model_, &AppModel::filterDescriptionChanged, this, &MainToolbar::followTitle);
    search_->setText(QString::fromStdString(model_.search()));
    followTitle();
}

QString MainToolbar::title() const { return title_->text(); }
QString MainToolbar::subtitle() const { return subtitle_->text(); }

void MainToolbar::followTitle() {
    title_->setText(qtText(screenTitle(model_.screen())));
    subtitle_->setText(QString::fromStdString(model_.filterDescription()));
}

void MainToolbar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Palette::paneBackground.resolve(this));
    painter.fillRect(QRectF(0, height() - 1, width(), 1), Palette::hairline.resolve(this));
}

// ---- Window

namespace {

// The window's content; the layers above it follow its size.
class WindowContent final : public QWidget {
public:
    explicit WindowContent(QWidget* parent) : QWidget(parent) {}
    std::function<void()> onResize;

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (onResize) onResize();
    }
};

// The plain screen host, following the model's screen, where no detail area is registered.
QWidget* plainDetailArea(AppModel& model, QWidget* parent) {
    auto* host = new ScreenHost(model, model.screen(), parent);
    QObject::connect(&model, &AppModel::screenChanged, host, [host, &model] { host->setScreen(model.screen()); });
    return host;
}

}  // namespace

MainWindow::MainWindow(AppModel& model, std::function<void()> quit, QWidget* parent)
    : QMainWindow(parent), model_(model), quit_(std::move(quit)) {
    setWindowTitle(QStringLiteral("QuendarMeter"));
    setObjectName(QStringLiteral("main"));
    resize(defaultWidth, defaultHeight);
    // At rest the shaped lines go, as the screens' other kept values do; a switch shapes them again.
    MemoryUpkeep::whenResting(this, [] { LineText::forget(); });

    auto* content = new WindowContent(this);
    content_ = content;
    // The content below the menu bar gets the minimum; the window adds the menu bar's height to it.
    content_->setMinimumSize(minimumContentWidth, minimumContentHeight);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    toolbar_ = new MainToolbar(model_, content_);
    column->addWidget(toolbar_);

    auto* split = new QSplitter(Qt::Horizontal, content_);
    split->setChildrenCollapsible(false);
    split->setHandleWidth(1);
    sidebar_ = new Sidebar(model_, split);
    const ShellParts::ViewFactory& detailFactory = ShellParts::shared().detailArea;
    detail_ = detailFactory ? detailFactory(model_, split) : nullptr;
    if (detail_ == nullptr) detail_ = plainDetailArea(model_, split);
    split->addWidget(sidebar_);
    split->addWidget(detail_);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({Sidebar::idealWidth, defaultWidth - Sidebar::idealWidth});
    column->addWidget(split, 1);
    setCentralWidget(content_);

    palette_ = new CommandPaletteOverlay(model_, content_);
    palette_->setRestingFocus(sidebar_);
    banner_ = new NoticeBanner(model_, content_);
    content->onResize = [this] { layoutOverlays(); };

    // The window opens with the keys on the screen list: the search field takes them only when asked.
    sidebar_->setFocus(Qt::OtherFocusReason);
    connect(&model_, &AppModel::isFirstRunPresentedChanged, this, &MainWindow::followFirstRun);
    followFirstRun();
    layoutOverlays();
}

void MainWindow::followFirstRun() {
    const bool presented = model_.isFirstRunPresented();
    toolbar_->setVisible(!presented);
    if (presented && welcome_ == nullptr && ShellParts::shared().firstRunSheet) {
        welcome_ = new WelcomeOverlay(model_, content_);
        welcome_->setGeometry(content_->rect());
        welcome_->show();
        welcome_->raise();
        welcome_->setFocus();
    } else if (!presented && welcome_ != nullptr) {
        welcome_->hide();
        welcome_->deleteLater();
        welcome_ = nullptr;
        sidebar_->setFocus(Qt::OtherFocusReason);
    }
}

void MainWindow::layoutOverlays() {
    palette_->setGeometry(content_->rect());
    banner_->place();
    if (welcome_ != nullptr) welcome_->setGeometry(content_->rect());
    // Back to front: palette, notice, welcome (made in that order, so only a new welcome needs raising).
    if (welcome_ != nullptr) welcome_->raise();
}

bool MainWindow::focusNextPrevChild(bool next) {
    // Screens, their rows and the trailing panel are made while the window is open: Tab follows
    // where they sit, not when they were made.
    // A focused widget that hides (its screen left, its panel closed) hands the focus on through
    // here as well. That is no Tab: the keys go back to the screen list, and nothing wears the
    // ring that only the keyboard's arrival shows.
    if (const QWidget* current = focusWidget(); current != nullptr && !current->isVisible()) {
        sidebar_->setFocus(Qt::OtherFocusReason);
        return true;
    }
    if (QWidget* target = TabOrder::next(this, focusWidget(), next)) {
        target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    return QMainWindow::focusNextPrevChild(next);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (closeHides_ && closeHides_()) {
        hide();
        event->ignore();
        return;
    }
    event->accept();
    if (quit_) quit_();
}

}  // namespace quendar::app
