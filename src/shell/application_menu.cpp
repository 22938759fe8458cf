/*
 * Builds the application's menus from the command groups, shows them as cards and carries out the
 * row that is chosen. Opening takes a snapshot of the command state, the edited text field and the
 * built menus; the cards answer with a menu index and a row index, which rowChosen looks up in
 * that snapshot. Both ways of choosing a command end in the three-argument choose, where
 * AppCommands::route decides between the text field, the model and doing nothing.
 */
#include "shell/application_menu.h"

#include "shell/floating_panel.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace kiv {

namespace {

using AppCommands::Command;

// A text field does its own editing: the standard actions of a field being edited.
void sendToField(Command command, QQuickItem& field) {
    // sendEvent delivers before it returns and takes no ownership, so the events can live on the
    // stack.
    auto press = [&field](Qt::Key key) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&field, &down);
        QCoreApplication::sendEvent(&field, &up);
    };
    // There is no default case, so a compiler that checks enum switches can point out a newly
    // added command here.
    switch (command) {
        // The editing actions are called by name, so this code needs no C++ type for the field.
        case Command::cut: QMetaObject::invokeMethod(&field, "cut"); break;
        case Command::copy: QMetaObject::invokeMethod(&field, "copy"); break;
        case Command::paste: QMetaObject::invokeMethod(&field, "paste"); break;
        case Command::selectAll: QMetaObject::invokeMethod(&field, "selectAll"); break;
        case Command::undo: QMetaObject::invokeMethod(&field, "undo"); break;
        case Command::redo: QMetaObject::invokeMethod(&field, "redo"); break;
        case Command::deleteClip: press(Qt::Key_Backspace); break;
        case Command::rename: press(Qt::Key_Return); break;
        case Command::divider:
        case Command::settings:
        case Command::checkForUpdates:
        case Command::record:
        case Command::showInFinder:
        case Command::exportAudio:
        case Command::exportChords:
        case Command::exportAudioAndMidi:
        case Command::crop:
        case Command::saveAsNewClip:
        case Command::restoreFullTake:
        case Command::find:
        case Command::play:
        case Command::loop:
        case Command::toggleList:
        case Command::zoomIn:
        case Command::zoomOut:
        case Command::zoomToFit:
        case Command::quit: break;  // no field's own action
    }
}

ApplicationMenu::Row rowOf(const AppCommands::Item& item) {
    return {item.command, item.title, item.key.toString(QKeySequence::NativeText), item.enabled, item.checkable,
            item.checked};
}

}  // namespace

ApplicationMenu::ApplicationMenu(QQmlEngine& engine, Hooks hooks, QObject* parent)
    : QObject(parent),
      hooks_(std::move(hooks)),
      cards_(std::make_unique<FloatingPanel>(engine, QUrl(QStringLiteral("qrc:/Kiv/Views/qml/ApplicationMenuCards.qml")))) {}

ApplicationMenu::~ApplicationMenu() = default;

std::vector<ApplicationMenu::Menu> ApplicationMenu::build() const {
    std::vector<Menu> menus;
    for (const auto& group : AppCommands::groups(hooks_.state())) {
        // Only neighbouring groups merge: a title that came back after another menu would start a
        // second menu.
        if (menus.empty() || group.menu != menus.back().title) {
            menus.push_back({group.menu, group.enabled, {}});
        } else if (!menus.back().rows.empty()) {
            menus.back().rows.push_back({});  // groups that share a menu stand apart
        }
        menus.back().enabled = group.enabled;
        for (const auto& item : group.items) menus.back().rows.push_back(rowOf(item));
    }
    // The application's own menu ends with Quit.
    if (!menus.empty()) {
        // An empty Row is a divider by its default command. If the first menu had no rows, this
        // divider leads it and the pass below drops it, leaving Quit alone.
        menus.front().rows.push_back({});
        menus.front().rows.push_back(rowOf(AppCommands::quitItem()));
    }
    std::erase_if(menus, [](const Menu& menu) { return menu.rows.empty(); });
    for (Menu& menu : menus) {
        // A divider never opens or ends a menu, nor stands next to another.
        std::vector<Row> kept;
        // For example, Cut, divider, divider, Find, divider is kept as Cut, divider, Find: the
        // second divider follows another, and the last one is popped after the loop.
        for (const Row& row : menu.rows) {
            const bool divider = row.command == Command::divider;
            if (divider && (kept.empty() || kept.back().command == Command::divider)) continue;
            kept.push_back(row);
        }
        if (!kept.empty() && kept.back().command == Command::divider) kept.pop_back();
        menu.rows = std::move(kept);
    }
    return menus;
}

// Dividers stay in the list as rows of their own, so the positions here equal those in the menus
// passed in. rowChosen relies on this when it uses the card's indices on shown_.
QVariantList ApplicationMenu::cardsModel(const std::vector<Menu>& menus) {
    QVariantList list;
    for (const Menu& menu : menus) {
        QVariantList rows;
        for (const Row& row : menu.rows) {
            rows << QVariantMap{{"divider", row.command == Command::divider},
                                {"title", row.title},
                                {"keyText", row.keyText},
                                // A menu turned off as a whole turns off each of its rows.
                                {"enabled", row.enabled && menu.enabled},
                                {"checkable", row.checkable},
                                {"checked", row.checked}};
        }
        list << QVariantMap{{"title", menu.title}, {"enabled", menu.enabled}, {"rows", rows}};
    }
    return list;
}

void ApplicationMenu::openApplicationMenu(QQuickWindow* window, qreal x, qreal y) {
    if (!window) return;
    // State and field are read before the cards are shown, so a change of focus while they are
    // open does not alter what a row acts on. The field is held by a QPointer, which turns null if
    // the item is destroyed meanwhile.
    shownState_ = hooks_.state();
    shownField_ = hooks_.editedTextField();
    shown_ = build();
    QQuickItem* content = cards_->make({{"menus", cardsModel(shown_)}});
    if (!content) return;
    // The signal is declared by the QML item and has no C++ member to point to, hence the
    // connection by signature.
    connect(content, SIGNAL(chosen(int, int)), this, SLOT(rowChosen(int, int)));
    // The first card's top left corner under the button, its shadow-free edge on the button's.
    const QPointF inset(content->property("cardInset").toReal(), content->property("cardInset").toReal());
    // With the button point at (10, 40) and an inset of 8, the panel goes to (2, 38) in the
    // window, which puts the card's visible corner at (10, 46), before mapping to the screen.
    cards_->show(window->mapToGlobal(QPointF(x, y + 6) - inset).toPoint());
}

FloatingPanel* ApplicationMenu::cards() const { return cards_->isOpen() ? cards_.get() : nullptr; }

bool ApplicationMenu::isOpen() const { return cards_->isOpen(); }

void ApplicationMenu::rowChosen(int menu, int row) {
    // The indices come from QML, so they are checked before use.
    if (menu < 0 || menu >= int(shown_.size()) || row < 0 || row >= int(shown_[menu].rows.size())) return;
    const Row chosen = shown_[menu].rows[row];
    cards_->close();
    // The cards have closed by now, even for a disabled row or a divider; such a row just runs
    // nothing.
    if (!chosen.enabled || !shown_[menu].enabled || chosen.command == Command::divider) return;
    choose(chosen.command, shownState_, shownField_);
}

void ApplicationMenu::choose(Command command) { choose(command, hooks_.state(), hooks_.editedTextField()); }

void ApplicationMenu::choose(Command command, const AppCommands::State& state, QQuickItem* field) {
    switch (AppCommands::route(command, state)) {
        case AppCommands::Route::nothing: return;
        case AppCommands::Route::textField:
            // A text command with no field left to receive it is dropped and does not fall through
            // to the model.
            if (field) sendToField(command, *field);
            return;
        case AppCommands::Route::model: hooks_.run(command); return;
    }
}

}  // namespace kiv
