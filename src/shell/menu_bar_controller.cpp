/*
 * Keeps the tray item in step with the model: absent, idle, or showing a running take. update()
 * reads the model and updateItem() moves the item between these states, called again by the
 * signals that attach() connects. When idle, a click opens the floating panel, and a
 * StatusNotifierItem host also gets a native menu; the rows of both lead to choose(). During a
 * take a repeating clock task refreshes the time, and a click stops the take instead. Nothing is
 * shown until attach() hands over a model.
 */
#include "shell/menu_bar_controller.h"

#include "app/app_model.h"
#include "app/first_run_model.h"
#include "app/global_shortcut.h"
#include "library/time_text.h"
#include "platform/desktop/status_notifier_host.h"
#include "shell/floating_panel.h"
#include "shell/panel_placement.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QtMath>

#include <cmath>

namespace kiv {

namespace {

// Seconds of the take the item shows: nothing before its first audio, and no counting while frozen.
double elapsedSeconds(const AppTake& take, const QDateTime& now) {
    // Frozen is tested first, so such a take keeps its accumulated time whatever its other fields
    // say. Otherwise the running stretch is added: 60 seconds accumulated and a resume 2500 ms ago
    // give 62.5.
    if (take.frozen) return take.accumulated;
    if (!take.audioStarted) return 0;
    return take.accumulated + (take.resumedAt ? take.resumedAt->msecsTo(now) / 1000.0 : 0.0);
}

// The icon on the 18-point square at the image's left.
void drawIcon(QPainter& painter, bool recording, const QColor& ink) {
    if (recording) {
        painter.setPen(QPen(ink, 1.5));
        painter.setBrush(Qt::NoBrush);
        // The pen is 1.5 wide and half of it falls outside the ellipse, so starting at 0.75 makes
        // the ring fill 0 to 18 exactly without being cut.
        painter.drawEllipse(QRectF(0.75, 0.75, 16.5, 16.5));
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        painter.drawRoundedRect(QRectF(5.5, 5.5, 7, 7), 1.5, 1.5);
    } else {
        QLinearGradient gradient(QPointF(9, 2), QPointF(9, 16));
        QColor faded = ink;
        faded.setAlphaF(0.3);
        gradient.setColorAt(0, ink);
        gradient.setColorAt(0.2, ink);
        gradient.setColorAt(1, faded);
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawEllipse(QRectF(2, 2, 14, 14));
    }
}

QFont timeFont() {
    QFont font(QGuiApplication::font());
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    return font;
}

// The icon, then the time from x = 24: ceil(text width) + 24 points wide, 18 high, drawn at `height` pixels.
QPixmap drawImage(bool recording, const QString& time, int height, const QColor& ink) {
    // Everything is laid out in 18-point units and scaled. At height 36 the scale is 2, so a text
    // 35 points wide gives 35 + 24 = 59 points and a pixmap of 118 by 36. Without a time the image
    // is square.
    const qreal scale = height / 18.0;
    const qreal textWidth = time.isEmpty() ? 0 : std::ceil(QFontMetricsF(timeFont()).horizontalAdvance(time));
    const qreal width = time.isEmpty() ? 18 : textWidth + 24;
    QPixmap pixmap(qCeil(width * scale), height);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    if (!time.isEmpty()) {
        painter.setFont(timeFont());
        painter.setPen(ink);
        painter.drawText(QRectF(24, 0, textWidth + 1, 18), Qt::AlignLeft | Qt::AlignVCenter, time);
    }
    drawIcon(painter, recording, ink);
    return pixmap;
}

QList<QRect> desktopScreens() {
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens()) areas << screen->availableGeometry();
    return areas;
}

}  // namespace

MenuBarController::MenuBarController(GlobalShortcut& shortcut, Hooks hooks, Clock& clock, QObject* parent)
    : QObject(parent), shortcut_(shortcut), hooks_(std::move(hooks)), clock_(clock) {
    // These three hooks get the desktop's own answers when left empty, so the code below calls
    // them without a check. The others may stay empty.
    if (!hooks_.trayAvailable) hooks_.trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    if (!hooks_.screens) hooks_.screens = desktopScreens;
    if (!hooks_.statusNotifierHost) hooks_.statusNotifierHost = statusNotifierHostRegistered;
    if (hooks_.engine) {
        FloatingPanel::Hooks panelHooks;
        // A press on the item while the panel is open is the item's own click, which closes it.
        panelHooks.opensFrom = [this](QPoint global) { return itemArea().contains(global); };
        panel_ = std::make_unique<FloatingPanel>(*hooks_.engine, QUrl(QStringLiteral("qrc:/Kiv/Views/qml/TrayPanel.qml")),
                                                 std::move(panelHooks));
        // The source polling that opening the panel started ends with it.
        connect(panel_.get(), &FloatingPanel::closed, this, [this] {
            if (model_) model_->inputs().stopSourceRefresh();
        });
    }
}

MenuBarController::~MenuBarController() {
    // Closing here runs the closed() handler while the members it uses still exist; left to the
    // panel's own destructor, it would run in the middle of their destruction.
    hidePanel();
    stopClock();
    // The shortcut is only referenced and can outlive this object. It gets a callback that does
    // nothing, which can still be called.
    shortcut_.onPress = [] {};
}

QIcon MenuBarController::itemImage(bool recording, const QString& time) {
    // The desktop's panel is not ours to theme: the ink of the application's text, which the tray
    // host may recolour.
    const QColor ink = QGuiApplication::palette().color(QPalette::WindowText);
    QIcon icon;
    // One pixmap per height lets the icon supply a drawing near the size asked for instead of
    // stretching a single one.
    for (const int size : {16, 18, 22, 24, 32, 36, 48, 64}) icon.addPixmap(drawImage(recording, time, size, ink));
    return icon;
}

QPoint MenuBarController::panelPlace(QRect item, QSize size) const {
    // Where the host does not tell the item's place, a one-pixel rectangle at the pointer stands
    // in for it.
    if (!item.isValid()) item = QRect(QCursor::pos(), QSize(1, 1));
    return panelPosition(item, size, hooks_.screens());
}

bool MenuBarController::panelOpen() const { return panel_ && panel_->isOpen(); }

QRect MenuBarController::itemArea() const {
    if (!item_) return {};
    // An X tray says where it embedded the item; a StatusNotifierItem host does not (Qt keeps its
    // Activate coordinates to itself), and the click then came where the pointer is.
    return hooks_.itemArea ? hooks_.itemArea() : item_->geometry();
}

void MenuBarController::attach(AppModel& model, FirstRunModel* firstRun) {
    // A repeated call with the model still alive stops here; going on would connect each signal
    // twice.
    if (attached_ && model_) return;
    attached_ = true;
    model_ = &model;
    firstRun_ = firstRun;
    shortcut_.onPress = [self = QPointer(this)] {
        if (self) self->shortcutPressed();
    };
    shortcut_.start();
    connect(&model, &AppModel::showsInMenuBarChanged, this, &MenuBarController::update);
    connect(&model.take(), &TakeSession::currentChanged, this, &MenuBarController::update);
    connect(&model.inputs(), &Inputs::sourceChanged, this, &MenuBarController::updateRows);
    if (firstRun) connect(firstRun, &FirstRunModel::isActiveChanged, this, &MenuBarController::update);
    connect(&shortcut_, &GlobalShortcut::textChanged, this, &MenuBarController::updateRows);
    connect(&shortcut_, &GlobalShortcut::isAvailableChanged, this, &MenuBarController::updateRows);
    // The connections report later changes only, so the present state is applied now.
    update();
}

void MenuBarController::update() {
    if (!model_) return;
    const bool firstRunActive = firstRun_ && firstRun_->isActive();
    // The tray is asked about last, and only when the setting is on and the first run is not
    // active.
    updateItem(model_->showsInMenuBar() && !firstRunActive && hooks_.trayAvailable(), model_->take().isRecording());
}

void MenuBarController::updateItem(bool shown, bool recording) {
    if (!shown) {
        hidePanel();
        stopClock();
        if (item_) {
            // The item goes before the menu, because it points to the menu without owning it.
            item_.reset();
            hostMenu_.reset();
            Q_EMIT itemChanged();
        }
        return;
    }
    if (!item_) makeItem();
    if (recording) {
        hidePanel();
        // This branch can run again during one take, and a clock that is already going must not be
        // restarted.
        if (!clockTask_) startClock();
        refreshTime();
        return;
    }
    stopClock();
    item_->setIcon(itemImage(false));
    item_->setToolTip(idleLabel);
    showingTake_ = false;
    updateRows();
}

void MenuBarController::makeItem() {
    item_ = std::make_unique<QSystemTrayIcon>(itemImage(false));
    item_->setToolTip(idleLabel);
    // Asked once for each item made. The answer decides both whether the icon is a wide image with
    // the time in it and whether the item gets a native menu.
    wideIcon_ = hooks_.statusNotifierHost();
    if (wideIcon_) makeHostMenu();
    connect(item_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // An X tray passes both buttons to the item; the right one opens the panel too.
        if (reason == QSystemTrayIcon::Trigger || (reason == QSystemTrayIcon::Context && !hostMenu_)) statusItemClicked();
    });
    showingTake_ = false;
    updateRows();
    item_->show();
    Q_EMIT itemChanged();
}

void MenuBarController::makeHostMenu() {
    hostMenu_ = std::make_unique<QMenu>();
    // A null title marks a separator, whose row is not used. Separators count as actions too, so
    // Start is at index 0, Source at 3 and Settings at 5. updateRows() relies on these positions:
    // a row added or moved here needs the same change there.
    const std::pair<const char*, Row> rows[] = {{"Start recording", Row::start}, {"Open KIV", Row::open},
                                                {nullptr, Row::start},          {"Source", Row::source},
                                                {nullptr, Row::start},          {"Settings…", Row::settings},
                                                {"Quit KIV", Row::quit}};
    for (const auto& [title, row] : rows) {
        if (!title) {
            hostMenu_->addSeparator();
            continue;
        }
        connect(hostMenu_->addAction(QString::fromUtf8(title)), &QAction::triggered, this,
                [this, row = row] { choose(row); });
    }
    connect(hostMenu_.get(), &QMenu::aboutToShow, this, [this] {
        if (hooks_.refreshSourceApps) hooks_.refreshSourceApps();
        updateRows();
    });
    connect(hostMenu_.get(), &QMenu::aboutToHide, this, [this] {
        if (model_) model_->inputs().stopSourceRefresh();
    });
    item_->setContextMenu(hostMenu_.get());
}

void MenuBarController::updateRows() {
    const QString shortcutText = shortcut_.isAvailable() ? shortcut_.inForceText() : QString();
    const QString source = hooks_.sourceLabel ? hooks_.sourceLabel() : QString();
    // The content is null while no panel exists, so the texts go to a live item only; showPanel()
    // calls this again for each new one.
    if (QQuickItem* content = panel_ ? panel_->content() : nullptr) {
        content->setProperty("shortcutText", shortcutText);
        content->setProperty("sourceLabel", source);
    }
    if (hostMenu_) {
        const QList<QAction*> actions = hostMenu_->actions();
        // A menu shows the text after a tab in its shortcut column. It is a label only and binds
        // no key.
        actions[0]->setText(shortcutText.isEmpty() ? "Start recording" : "Start recording\t" + shortcutText);
        actions[3]->setText("Source\t" + source);
        actions[5]->setText("Settings…\tCtrl+,");
    }
}

void MenuBarController::choose(Row row) {
    switch (row) {
        case Row::start: runRow([this] { hooks_.startRecording(UsageHow::menubar); }); return;
        case Row::open: runRow(hooks_.showMainWindow); return;
        case Row::source:
            runRow([this] {
                hooks_.showMainWindow();
                // The hook toggles, so calling it with the source popup already open would close
                // it.
                if (model_ && model_->popups().popup() != Popup::Source) hooks_.toggleSourcePopup();
            });
            return;
        case Row::settings:
            runRow([this] {
                hooks_.showMainWindow();
                hooks_.openSettings();
            });
            return;
        case Row::quit: runRow(hooks_.quit); return;
    }
}

void MenuBarController::rowChosen(int row) {
    // The panel's QML sends the row as a plain number; one outside the range from start to quit is
    // dropped before the cast.
    if (row >= int(Row::start) && row <= int(Row::quit)) choose(Row(row));
}

void MenuBarController::runRow(const std::function<void()>& action) {
    // Closing first releases the panel's pointer grab before the action brings up a window.
    hidePanel();
    if (action) action();
}

void MenuBarController::statusItemClicked() {
    if (!model_) return;
    if (model_->take().isRecording()) {
        if (hooks_.stopAndKeep) hooks_.stopAndKeep();
        if (hooks_.showMainWindow) hooks_.showMainWindow();
        return;
    }
    if (panelOpen()) {
        hidePanel();
    } else {
        showPanel();
    }
}

// Unlike a click on the item, the shortcut ends a take without bringing up the main window. While
// the first run is active it does nothing.
void MenuBarController::shortcutPressed() {
    if (!model_) return;
    if (firstRun_ && firstRun_->isActive()) return;
    if (model_->take().isRecording()) {
        if (hooks_.stopAndKeep) hooks_.stopAndKeep();
        return;
    }
    hidePanel();
    if (hooks_.startRecording) hooks_.startRecording(UsageHow::shortcut);
}

void MenuBarController::showPanel() {
    if (!panel_ || !item_ || !model_ || model_->take().isRecording()) return;
    if (hooks_.refreshSourceApps) hooks_.refreshSourceApps();
    QQuickItem* content = panel_->make({});
    if (!content) return;
    panel_->window()->setTitle(idleLabel);
    // The signal is declared in QML and unknown at compile time, so it is connected by name.
    connect(content, SIGNAL(chosen(int)), this, SLOT(rowChosen(int)));
    // The texts are filled in before the size is read, so the panel is placed by the size it has
    // with them.
    updateRows();
    panel_->show(panelPlace(itemArea(), panel_->contentSize()));
}

void MenuBarController::hidePanel() {
    if (panel_) panel_->close();
}

void MenuBarController::startClock() {
    // The task has to exist before the first tick is scheduled, because scheduleTick() returns
    // when there is none.
    clockTask_ = ModelTask();
    scheduleTick();
}

void MenuBarController::scheduleTick() {
    if (!clockTask_) return;
    // Each tick refreshes the time and then schedules the next, so the chain runs until clockTask_
    // is empty.
    clockTask_->sleepThen(clock_, tick, this, [this] {
        refreshTime();
        scheduleTick();
    });
}

void MenuBarController::stopClock() {
    cancelTask(clockTask_);
    shownTime_.reset();
}

void MenuBarController::refreshTime() {
    if (!item_ || !model_ || !model_->take().current()) return;
    const QString time = minutesSeconds(elapsedSeconds(*model_->take().current(), clock_.wallNow()));
    // The image and texts change about once a second, not on every tick.
    if (shownTime_ == time && showingTake_) return;
    shownTime_ = time;
    // A wide icon carries the time and is redrawn at each change of it. Elsewhere the recording
    // icon is set once per take, and the time goes into the tooltip alone.
    if (!showingTake_ || wideIcon_) item_->setIcon(itemImage(true, wideIcon_ ? time : QString()));
    showingTake_ = true;
    item_->setToolTip(takeLabel + "\n" + time);
}

}  // namespace kiv
