/*
 * Turns key presses and clicks into application actions before the focused item gets them. A key
 * comes through onKey twice: as a ShortcutOverride, where the verdict only claims it, and as the
 * window's KeyPress, where its action runs. Both passes build the decision afresh from the hooks'
 * state and the current focus; nothing is remembered between them. Mouse presses are never
 * consumed, so a click that ends search editing still reaches what it hits.
 */
#include "shell/window_key_filter.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace kiv {

namespace {

// Keyboard focus leaves whatever control or field holds it; the window keeps it.
void clearFocus(QQuickWindow& window) {
    // A field inside focus scopes leaves each scope in turn, until the window's root holds the focus.
    QQuickItem* focused = window.activeFocusItem();
    while (focused && focused != window.contentItem()) {
        focused->setFocus(false, Qt::OtherFocusReason);
        QQuickItem* next = window.activeFocusItem();
        // Dropping focus can leave the same item active; stopping here avoids an endless loop.
        if (next == focused) break;
        focused = next;
    }
}

}  // namespace

WindowKeyFilter::WindowKeyFilter(Hooks hooks, QObject* parent) : QObject(parent), hooks_(std::move(hooks)) {}

QQuickItem* WindowKeyFilter::editedTextField(const QQuickWindow* window) {
    QQuickItem* item = window ? window->activeFocusItem() : nullptr;
    // The types are matched by class name because Qt Quick keeps their headers private; subclasses
    // match too.
    if (item && (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"))) return item;
    return nullptr;
}

AppCommands::State WindowKeyFilter::commandState() const {
    AppCommands::State state = hooks_.commandState();
    auto* active = qobject_cast<QQuickWindow*>(QGuiApplication::focusWindow());
    const QQuickItem* field = editedTextField(active);
    state.textFocus = field != nullptr;
    state.textSelected = field && !field->property("selectedText").toString().isEmpty();
    // With no Quick window focused, commands are judged as if the main window were in front.
    state.mainWindowKey = !active || active == hooks_.mainWindow();
    return state;
}

QQuickWindow* WindowKeyFilter::windowOf(QObject* receiver) const {
    if (auto* window = qobject_cast<QQuickWindow*>(receiver)) return window;
    if (auto* item = qobject_cast<QQuickItem*>(receiver)) return item->window();
    return nullptr;
}

bool WindowKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::ShortcutOverride: {
            // Keys the application takes itself are not shortcuts of a focused control: accepting the
            // override hands the key press to the window, where it is acted on.
            QQuickWindow* window = windowOf(watched);
            if (!window || !hooks_.isApplicationWindow(window)) return false;
            // Passing false for deliver keeps the action from running here and then again on the
            // KeyPress.
            if (onKey(*window, static_cast<QKeyEvent&>(*event), false) == Verdict::pass) return false;
            event->accept();
            return true;
        }
        case QEvent::KeyPress: {
            // The window first, then the focused item: only the window's delivery is routed.
            auto* window = qobject_cast<QQuickWindow*>(watched);
            if (!window || !hooks_.isApplicationWindow(window)) return false;
            // Returning true stops the event before the window hands the key to its focused item.
            return onKey(*window, static_cast<QKeyEvent&>(*event), true) == Verdict::consume;
        }
        case QEvent::MouseButtonPress: {
            auto* window = qobject_cast<QQuickWindow*>(watched);
            if (window && window == hooks_.mainWindow()) onPress(*window, static_cast<QMouseEvent&>(*event));
            return false;
        }
        default: return false;
    }
}

WindowKeyFilter::Verdict WindowKeyFilter::onKey(QQuickWindow& window, const QKeyEvent& key, bool deliver) {
    if (&window == hooks_.mainWindow()) {
        KeyRouter::State state = hooks_.routerState();
        state.textFieldFocused = editedTextField(&window) != nullptr;
        const KeyRouter::Decision decision = KeyRouter::route({key.key(), key.modifiers(), key.isAutoRepeat()}, state);
        if (decision.handled()) {
            if (!deliver) return Verdict::consume;
            // These two actions run while the field still has focus; for the others the focus has
            // been cleared before perform is called.
            const bool leavesSearch = decision.action == KeyRouter::Action::clearSearch ||
                                      decision.action == KeyRouter::Action::selectFirstClip;
            if (decision.clearFocus && !leavesSearch) clearFocus(window);
            hooks_.perform(decision.action);
            if (decision.clearFocus && leavesSearch) clearFocus(window);
            return Verdict::consume;
        }
    }
    // The main window gets here only when the router leaves the key alone; other windows come here
    // directly.
    const AppCommands::State state = commandState();
    const auto command = AppCommands::commandForKey(AppCommands::groups(state), key.key(), key.modifiers());
    if (!command) return Verdict::pass;
    switch (AppCommands::route(*command, state)) {
        case AppCommands::Route::textField: return Verdict::pass;
        // The key still belongs to a command, so it is swallowed and the focused item does not get
        // it.
        case AppCommands::Route::nothing: return Verdict::consume;
        case AppCommands::Route::model:
            if (deliver) hooks_.run(*command);
            return Verdict::consume;
    }
    return Verdict::pass;
}

void WindowKeyFilter::onPress(QQuickWindow& window, const QMouseEvent& press) {
    if (press.button() != Qt::LeftButton || !hooks_.routerState().searchFocused) return;
    QQuickItem* field = editedTextField(&window);
    // contains() works in the field's own coordinates, so the scene position is mapped first.
    if (field && !field->contains(field->mapFromScene(press.scenePosition()))) clearFocus(window);
}

}  // namespace kiv
