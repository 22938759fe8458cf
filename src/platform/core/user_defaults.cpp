/*
 * Holds settings as one JSON object in memory and mirrors it to a file. The constructor loads the
 * file once; from then on reads are answered from memory, and a change writes the whole object out
 * before the mutex is released. The typed setters all go through set, while the typed getters
 * check the stored JSON type first. Functions ending in Locked expect the caller to hold the
 * mutex; it isn't recursive, so they must not lock it themselves.
 */
#include "platform/core/user_defaults.h"

#include "platform/core/app_paths.h"
#include "platform/core/file_replacement.h"
#include "platform/core/log_category.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <cmath>

namespace kiv {
namespace {

// Bytes are kept as {"data": "<base64>"} so they stay apart from strings, and dictionaries as
// {"dictionary": {...}} so they stay apart from bytes.
constexpr auto dataMember = "data";
constexpr auto dictionaryMember = "dictionary";

}  // namespace

UserDefaults::UserDefaults(QString filePath) : filePath_(std::move(filePath)) {
    std::lock_guard lock(mutex_);
    loadLocked();
}

UserDefaults& UserDefaults::standard() {
    // Built on first use; C++ runs this initialisation once even when several threads arrive
    // together.
    static UserDefaults defaults(AppPaths::configFolder() + "/defaults.json");
    return defaults;
}

void UserDefaults::loadLocked() {
    QFile file(filePath_);
    // A file that can't be opened, as on a first start, leaves the store empty without a message.
    if (!file.open(QIODevice::ReadOnly)) return;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        consoleLine(QString("couldn't read the settings file: %1").arg(error.errorString()));
        return;
    }
    values_ = document.object();
}

void UserDefaults::saveLocked() const {
    QDir().mkpath(QFileInfo(filePath_).absolutePath());
    // A failed save leaves the last good file; the values stay in memory for the next save.
    try {
        replaceFile(filePath_, QJsonDocument(values_).toJson());
    } catch (const FileReplacementError& error) {
        consoleLine(QString("couldn't save the settings: %1").arg(error.reason()));
    }
}

bool UserDefaults::contains(const QString& key) const {
    std::lock_guard lock(mutex_);
    return values_.contains(key);
}

std::optional<bool> UserDefaults::boolValue(const QString& key) const {
    std::lock_guard lock(mutex_);
    const QJsonValue value = values_.value(key);
    // A missing key yields an undefined value, which fails this check too, so callers can't tell
    // absent from wrongly typed; contains can.
    if (!value.isBool()) return std::nullopt;
    return value.toBool();
}

std::optional<double> UserDefaults::number(const QString& key) const {
    std::lock_guard lock(mutex_);
    const QJsonValue value = values_.value(key);
    if (!value.isDouble()) return std::nullopt;
    return value.toDouble();
}

std::optional<QString> UserDefaults::string(const QString& key) const {
    std::lock_guard lock(mutex_);
    const QJsonValue value = values_.value(key);
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

std::optional<QJsonArray> UserDefaults::array(const QString& key) const {
    std::lock_guard lock(mutex_);
    const QJsonValue value = values_.value(key);
    if (!value.isArray()) return std::nullopt;
    return value.toArray();
}

std::optional<QByteArray> UserDefaults::data(const QString& key) const {
    std::lock_guard lock(mutex_);
    const QJsonValue value = values_.value(key);
    // Only the wrapped form counts as bytes: "hi" is stored as {"data": "aGk="}, and a plain
    // string under the key reads as absent.
    if (!value.isObject() || !value.toObject().value(dataMember).isString()) return std::nullopt;
    return QByteArray::fromBase64(value.toObject().value(dataMember).toString().toLatin1());
}

std::optional<QJsonObject> UserDefaults::dictionary(const QString& key) const {
    std::lock_guard lock(mutex_);
    const QJsonValue value = values_.value(key);
    // The caller's object sits one level down, so {"data": "x"} is stored as {"dictionary":
    // {"data": "x"}} and isn't mistaken for bytes.
    if (!value.isObject() || !value.toObject().value(dictionaryMember).isObject()) return std::nullopt;
    return value.toObject().value(dictionaryMember).toObject();
}

void UserDefaults::set(const QString& key, const QJsonValue& value) {
    std::lock_guard lock(mutex_);
    // Replaces an earlier value of any type. Saving under the same lock keeps the file writes in
    // the order of the changes.
    values_.insert(key, value);
    saveLocked();
}

void UserDefaults::setBool(const QString& key, bool value) { set(key, value); }

void UserDefaults::setNumber(const QString& key, double value) {
    // JSON has no NaN or infinity; such a value would be written as null and read back as absent.
    set(key, std::isfinite(value) ? QJsonValue(value) : QJsonValue(0.0));
}

void UserDefaults::setString(const QString& key, const QString& value) { set(key, value); }

void UserDefaults::setArray(const QString& key, const QJsonArray& value) { set(key, value); }

void UserDefaults::setData(const QString& key, const QByteArray& value) {
    set(key, QJsonObject{{dataMember, QString::fromLatin1(value.toBase64())}});
}

void UserDefaults::setDictionary(const QString& key, const QJsonObject& value) {
    set(key, QJsonObject{{dictionaryMember, value}});
}

void UserDefaults::remove(const QString& key) {
    std::lock_guard lock(mutex_);
    // Without an entry to drop, the file isn't rewritten.
    if (!values_.contains(key)) return;
    values_.remove(key);
    saveLocked();
}

}  // namespace kiv
