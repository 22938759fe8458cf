#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <mutex>
#include <optional>

namespace kiv {

// A typed key/value store kept in one JSON file, written atomically on every change. Values keep
// their type: bool, number, string, array, data (bytes), dictionary. A value of another type than asked for reads
// as absent. Safe to use from any thread.
class UserDefaults final {
public:
    explicit UserDefaults(QString filePath);

    // The program's store, "defaults.json" in the config folder.
    static UserDefaults& standard();

    bool contains(const QString& key) const;
    std::optional<bool> boolValue(const QString& key) const;
    std::optional<double> number(const QString& key) const;
    std::optional<QString> string(const QString& key) const;
    std::optional<QJsonArray> array(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;
    std::optional<QJsonObject> dictionary(const QString& key) const;

    void setBool(const QString& key, bool value);
    void setNumber(const QString& key, double value);
    void setString(const QString& key, const QString& value);
    void setArray(const QString& key, const QJsonArray& value);
    void setData(const QString& key, const QByteArray& value);
    void setDictionary(const QString& key, const QJsonObject& value);
    void remove(const QString& key);

    QString filePath() const { return filePath_; }

private:
    void set(const QString& key, const QJsonValue& value);
    void loadLocked();
    void saveLocked() const;

    QString filePath_;
    mutable std::mutex mutex_;
    QJsonObject values_;
};

}  // namespace kiv
