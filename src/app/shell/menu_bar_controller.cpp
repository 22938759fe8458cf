/*
 * Keeps a tray item and its menu in step with the model, the first run and the shortcut. Their
 * signals lead to update(), which works out whether the item is shown and whether a take is
 * running, and to updateRows() for the texts alone. During a take a repeating clock task refreshes
 * the time; the icon and texts change only when the shown text does. Item and panel are made and
 * destroyed together, so code that touches either first checks that it exists.
 */
#include "app/shell/menu_bar_controller.h"

#include "app/app_model.h"
#include "app/first_run_model.h"
#include "app/global_shortcut.h"
#include "library/time_text.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QSystemTrayIcon>

namespace kiv {

namespace {

// Seconds of the take the item shows: nothing before its first audio, and no counting while frozen.
double elapsedSeconds(const AppTake& take, const QDateTime& now) {
    // Tested first, so a frozen take shows its accumulated time even if resumedAt is still set.
    if (take.frozen) return take.accumulated;
    if (!take.audioStarted) return 0;
    // With 12 seconds accumulated and a resume 3500 ms ago this gives 15.5; without resumedAt it
    // stays at 12.
    return take.accumulated + (take.resumedAt ? take.resumedAt->msecsTo(now) / 1000.0 : 0.0);
}

QPixmap drawImage(bool recording, int size, const QColor& ink) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // At 36 pixels the factor is 2, so the 1.5-wide ring becomes 3 pixels wide and the proportions
    // hold.
    painter.scale(size / 18.0, size / 18.0);  // drawn on the 18-point square
    if (recording) {
        painter.setPen(QPen(ink, 1.5));
        painter.setBrush(Qt::NoBrush);
        // The pen reaches 0.75 to each side of the outline, so a 16.5 circle set in by 0.75 fills
        // 0 to 18 without being clipped.
        painter.drawEllipse(QRectF(0.75, 0.75, 16.5, 16.5));
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        painter.drawRoundedRect(QRectF(5.5, 5.5, 7, 7), 1.5, 1.5);
    } else {
        QLinearGradient gradient(QPointF(9, 2), QPointF(9, 16));
        QColor faded = ink;
        faded.setAlphaF(0.3);
        gradient.setColorAt(0, ink);
        // Full ink holds for the first fifth of the way from y 2 to 16, down to y 4.8, and then
        // fades to 30 percent at the bottom.
        gradient.setColorAt(0.2, ink);
        gradient.setColorAt(1, faded);
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawEllipse(QRectF(2, 2, 14, 14));
    }
    return pixmap;
}

}  // namespace

MenuBarController::MenuBarController(GlobalShortcut& shortcut, Hooks hooks, Clock& clock, QObject* parent)
    : QObject(parent), shortcut_(shortcut), hooks_(std::move(hooks)), clock_(clock) {
    // Filled in here so that update() can call it without testing for an empty function.
    if (!hooks_.trayAvailable) hooks_.trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
}

MenuBarController::~MenuBarController() {
    stopClock();
    // The shortcut is borrowed and may outlive this object. An empty lambda keeps onPress
    // callable, where a null function would throw.
    shortcut_.onPress = [] {};
}

QIcon MenuBarController::itemImage(bool recording) {
    // The desktop's panel is not ours to theme: the ink of the application's text, which the tray
    // host may recolour.
    const QColor ink = QGuiApplication::palette().color(QPalette::WindowText);
    QIcon icon;
    for (const int size : {16, 18, 22, 24, 32, 36, 48, 64}) icon.addPixmap(drawImage(recording, size, ink));
    return icon;
}

void MenuBarController::attach(AppModel& model, FirstRunModel* firstRun) {
    // Later calls are ignored while the attached model lives; once it is destroyed model_ reads
    // null and another model can be attached.
    if (attached_ && model_) return;
    attached_ = true;
    model_ = &model;
    firstRun_ = firstRun;
    shortcut_.onPress = [self = QPointer(this)] {
        if (self) self->shortcutPressed();
    };
    // Started after onPress is set, so the first press already has somewhere to land.
    shortcut_.start();
    connect(&model, &AppModel::showsInMenuBarChanged, this, &MenuBarController::update);
    connect(&model, &AppModel::takeChanged, this, &MenuBarController::update);
    connect(&model, &AppModel::sourceChanged, this, &MenuBarController::updateRows);
    if (firstRun) connect(firstRun, &FirstRunModel::isActiveChanged, this, &MenuBarController::update);
    connect(&shortcut_, &GlobalShortcut::textChanged, this, &MenuBarController::updateRows);
    connect(&shortcut_, &GlobalShortcut::isAvailableChanged, this, &MenuBarController::updateRows);
    // The signals report changes only, so the state at this moment has to be applied by hand.
    update();
}

void MenuBarController::update() {
    if (!model_) return;
    const bool firstRunActive = firstRun_ && firstRun_->isActive();
    updateItem(model_->showsInMenuBar() && !firstRunActive && hooks_.trayAvailable(), model_->isRecording());
}

void MenuBarController::updateItem(bool shown, bool recording) {
    if (!shown) {
        hidePanel();
        stopClock();
        if (item_) {
            // The tray item goes before the panel because it holds a plain pointer to it as its
            // context menu. The rows belong to the panel, so their pointers are cleared with it.
            item_.reset();
            panel_.reset();
            startRow_ = sourceRow_ = nullptr;
            Q_EMIT itemChanged();
        }
        return;
    }
    if (!item_) makeItem();
    if (recording) {
        hidePanel();
        // Changes to the take lead here again while it runs, so a clock that is already going is
        // left alone.
        if (!clockTask_) startClock();
        refreshTime();
        return;
    }
    stopClock();
    item_->setIcon(itemImage(false));
    item_->setToolTip(idleLabel);
    // Makes the next take's first refresh switch the icon to the recording one.
    showingTake_ = false;
    updateRows();
}

void MenuBarController::makeItem() {
    panel_ = std::make_unique<QMenu>();
    panel_->setToolTipsVisible(true);
    startRow_ = panel_->addAction(QString());
    connect(startRow_, &QAction::triggered, this, [this] {
        // The row carries the take's time during a take and then does what a click on the item does.
        if (model_ && model_->isRecording()) {
            statusItemClicked();
            return;
        }
        runRow([this] { hooks_.startRecording(UsageHow::menubar); });
    });
    connect(panel_->addAction("Open KIV"), &QAction::triggered, this, [this] { runRow(hooks_.showMainWindow); });
    panel_->addSeparator();
    sourceRow_ = panel_->addAction(QString());
    sourceRow_->setToolTip(sourceHelp);
    connect(sourceRow_, &QAction::triggered, this, [this] {
        runRow([this] {
            hooks_.showMainWindow();
            // The hook toggles, so calling it with the source popup already open would close it.
            if (model_ && model_->popup() != Popup::source) hooks_.toggleSourcePopup();
        });
    });
    panel_->addSeparator();
    connect(panel_->addAction("Settings…\tCtrl+,"), &QAction::triggered, this, [this] {
        runRow([this] {
            hooks_.showMainWindow();
            hooks_.openSettings();
        });
    });
    connect(panel_->addAction("Quit KIV"), &QAction::triggered, this, [this] { runRow(hooks_.quit); });
    connect(panel_.get(), &QMenu::aboutToShow, this, [this] {
        if (hooks_.refreshSourceApps) hooks_.refreshSourceApps();
        updateRows();
    });
    // The source polling that opening the panel started ends with it.
    connect(panel_.get(), &QMenu::aboutToHide, this, [this] {
        if (model_) cancelTask(model_->sourceRefresh);
    });

    item_ = std::make_unique<QSystemTrayIcon>(itemImage(false));
    item_->setToolTip(idleLabel);
    item_->setContextMenu(panel_.get());
    connect(item_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A plain click arrives as Trigger. The context menu request has its own reason and is
        // left to the menu set above.
        if (reason == QSystemTrayIcon::Trigger) statusItemClicked();
    });
    showingTake_ = false;
    updateRows();
    item_->show();
    Q_EMIT itemChanged();
}

void MenuBarController::updateRows() {
    if (!panel_) return;
    if (model_ && model_->isRecording()) {
        // QMenu sets text after a tab in the shortcut column, which puts the time at the row's far
        // edge. Before the first refresh shownTime_ is empty and zero is shown.
        startRow_->setText(takeLabel + "\t" + shownTime_.value_or(minutesSeconds(0)));
    } else {
        startRow_->setText(shortcut_.isAvailable() ? "Start recording\t" + shortcut_.inForceText() : "Start recording");
    }
    sourceRow_->setText("Source\t" + (hooks_.sourceLabel ? hooks_.sourceLabel() : QString()));
}

void MenuBarController::runRow(const std::function<void()>& action) {
    // Closed before the action runs, so a window the action raises doesn't come up under an open
    // menu. An empty hook just closes the panel.
    hidePanel();
    if (action) action();
}

void MenuBarController::statusItemClicked() {
    if (!model_) return;
    if (model_->isRecording()) {
        if (hooks_.stopAndKeep) hooks_.stopAndKeep();
        if (hooks_.showMainWindow) hooks_.showMainWindow();
        return;
    }
    // A click while idle toggles the panel.
    if (panel_ && panel_->isVisible()) {
        hidePanel();
    } else {
        showPanel();
    }
}

// Unlike a click on the item, a press that ends a take leaves the main window as it is, and
// presses during the first run are ignored.
void MenuBarController::shortcutPressed() {
    if (!model_) return;
    if (firstRun_ && firstRun_->isActive()) return;
    if (model_->isRecording()) {
        if (hooks_.stopAndKeep) hooks_.stopAndKeep();
        return;
    }
    hidePanel();
    if (hooks_.startRecording) hooks_.startRecording(UsageHow::shortcut);
}

void MenuBarController::showPanel() {
    if (!panel_ || !item_) return;
    panel_->popup(QCursor::pos());
}

void MenuBarController::hidePanel() {
    if (panel_ && panel_->isVisible()) panel_->hide();
}

void MenuBarController::startClock() {
    clockTask_ = ModelTask();
    scheduleTick();
}

// Each sleep fires once and plans the next, until clockTask_ is empty. At 250 ms a tick, a new
// second shows at most about a quarter second late, and about three ticks in four change nothing.
void MenuBarController::scheduleTick() {
    if (!clockTask_) return;
    clockTask_->sleepThen(clock_, tick, this, [this] {
        refreshTime();
        scheduleTick();
    });
}

void MenuBarController::stopClock() {
    cancelTask(clockTask_);
    // Cleared so that the next take doesn't begin with the last one's time in the menu row.
    shownTime_.reset();
}

void MenuBarController::refreshTime() {
    if (!item_ || !model_ || !model_->take()) return;
    const QString time = minutesSeconds(elapsedSeconds(*model_->take(), clock_.wallNow()));
    // The image and texts change about once a second, not on every tick.
    if (shownTime_ == time && showingTake_) return;
    // Stored before updateRows(), which reads it for the first row.
    shownTime_ = time;
    // The icon is drawn anew in eight sizes, so this is done once on entering a take and not for
    // each new second.
    if (!showingTake_) item_->setIcon(itemImage(true));
    showingTake_ = true;
    item_->setToolTip(takeLabel + "\n" + time);
    updateRows();
}

}  // namespace kiv
