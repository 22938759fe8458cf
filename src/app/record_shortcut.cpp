/*
 * Stores, reads back, names and judges key combinations for the record shortcut. Stored data is
 * checked strictly, so a damaged setting yields no shortcut instead of an odd one. Names come from
 * a fixed table first and from the current layout second, and the rules on reserved combinations
 * compare whole modifier sets, not single bits.
 */
#include "app/record_shortcut.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <map>
#include <set>
#include <utility>

namespace kiv {

namespace {

constexpr int knownModifiers = RecordShortcut::ctrl | RecordShortcut::shift | RecordShortcut::alt | RecordShortcut::super;

// JSON numbers arrive as doubles, so 27.5 is refused instead of being cut to 27. The range is
// checked before the cast, because casting a double that does not fit an int is undefined.
std::optional<int> integerIn(const QJsonObject& object, const QString& key, int low, int high) {
    const QJsonValue value = object.value(key);
    if (!value.isDouble()) return std::nullopt;
    const double number = value.toDouble();
    if (number != std::floor(number) || number < low || number > high) return std::nullopt;
    return static_cast<int>(number);
}

const std::map<int, QString>& namedKeys() {
    static const std::map<int, QString> names{
        {KeyCode::space, "Space"},     {KeyCode::returnKey, "Return"}, {KeyCode::enter, "Enter"},
        {KeyCode::tab, "Tab"},         {KeyCode::backspace, "Backspace"}, {KeyCode::deleteKey, "Del"},
        {KeyCode::insert, "Ins"},      {KeyCode::escape, "Esc"},       {KeyCode::left, "Left"},
        {KeyCode::right, "Right"},     {KeyCode::up, "Up"},            {KeyCode::down, "Down"},
        {KeyCode::home, "Home"},       {KeyCode::end, "End"},          {KeyCode::pageUp, "PgUp"},
        {KeyCode::pageDown, "PgDown"}, {KeyCode::print, "Print"},      {KeyCode::f1, "F1"},
        {KeyCode::f1 + 1, "F2"},       {KeyCode::f1 + 2, "F3"},        {KeyCode::f1 + 3, "F4"},
        {KeyCode::f5, "F5"},           {KeyCode::f1 + 5, "F6"},        {KeyCode::f1 + 6, "F7"},
        {KeyCode::f1 + 7, "F8"},       {KeyCode::f1 + 8, "F9"},        {KeyCode::f10, "F10"},
        {KeyCode::f11, "F11"},         {KeyCode::f12, "F12"},          {KeyCode::f13, "F13"},
        {KeyCode::f14, "F14"},         {KeyCode::f15, "F15"},
    };
    return names;
}

// The desktop's own combinations: session and screen locking, terminals, workspaces, consoles and
// screenshots.
const std::set<std::pair<int, int>>& reservedPairs() {
    // Each pair is a key code and the exact modifiers, in that order; swapping them would compile
    // and match nothing.
    static const std::set<std::pair<int, int>> pairs = [] {
        constexpr int ctrlAlt = RecordShortcut::ctrl | RecordShortcut::alt;
        std::set<std::pair<int, int>> set{
            {KeyCode::deleteKey, ctrlAlt}, {KeyCode::backspace, ctrlAlt}, {KeyCode::t, ctrlAlt},
            {KeyCode::l, ctrlAlt},         {KeyCode::d, ctrlAlt},         {KeyCode::tab, ctrlAlt},
            {KeyCode::escape, ctrlAlt},    {KeyCode::left, ctrlAlt},      {KeyCode::right, ctrlAlt},
            {KeyCode::up, ctrlAlt},        {KeyCode::down, ctrlAlt},      {KeyCode::print, ctrlAlt},
            {KeyCode::print, RecordShortcut::ctrl | RecordShortcut::shift},
            {KeyCode::f11, ctrlAlt},       {KeyCode::f12, ctrlAlt},
        };
        for (int f = KeyCode::f1; f <= KeyCode::f10; ++f) set.insert({f, ctrlAlt});  // console switching
        return set;
    }();
    return pairs;
}

}  // namespace

QByteArray RecordShortcut::encoded() const {
    return QJsonDocument(QJsonObject{{"keyCode", keyCode}, {"modifiers", modifiers}}).toJson(QJsonDocument::Compact);
}

std::optional<RecordShortcut> RecordShortcut::decoded(const QByteArray& data) {
    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (!document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    // Only what an X server can grab: key codes 8 to 255, the four modifiers.
    const auto keyCode = integerIn(object, "keyCode", 8, 255);
    const auto modifiers = integerIn(object, "modifiers", 0, knownModifiers);
    // The range alone lets unknown bits through: 0x400 lies below the highest allowed value,
    // 0x1B00, but is none of the four modifiers, so the mask refuses it.
    if (!keyCode || !modifiers || (*modifiers & ~knownModifiers) != 0) return std::nullopt;
    return RecordShortcut{*keyCode, *modifiers};
}

QString RecordShortcut::displayText(int keyCode, int modifiers, const KeyText& keyText) {
    QString text;
    // The order of these lines sets the order in the text, whatever the bit values: Alt comes
    // before Shift although its bit is higher.
    if (modifiers & ctrl) text += "Ctrl+";
    if (modifiers & alt) text += "Alt+";
    if (modifiers & shift) text += "Shift+";
    if (modifiers & super) text += "Super+";
    return text + keyName(keyCode, keyText);
}

QString RecordShortcut::keyName(int keyCode, const KeyText& keyText) {
    // The table goes first because keys such as Space or Tab would otherwise show as the blank
    // character they type.
    if (const auto named = namedKeys().find(keyCode); named != namedKeys().end()) return named->second;
    // An empty function would throw when called, so without one the text falls back to the code,
    // as in "Key 50".
    if (keyText) {
        if (const auto typed = keyText(keyCode); typed && !typed->isEmpty()) return typed->toUpper();
    }
    return "Key " + QString::number(keyCode);
}

// Ctrl+R is refused by the first test, as Ctrl stands alone. Ctrl+Alt+R passes it, is not in the
// table and is free, while Ctrl+Alt+T is found there.
bool RecordShortcut::isReserved(int keyCode, int modifiers) {
    // Ctrl and Alt alone are every application's own keys (and Alt+Tab, Alt+F4); Alt+Shift switches
    // layouts and types characters; the Super key belongs to the desktop.
    if (modifiers == ctrl || modifiers == alt || modifiers == (alt | shift) || (modifiers & super)) return true;
    return reservedPairs().count({keyCode, modifiers}) > 0;
}

}  // namespace kiv
