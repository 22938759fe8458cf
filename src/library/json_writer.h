#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <span>
#include <vector>

namespace kiv {

// Writes pretty-printed JSON (two-space indentation, one member per line) straight into a byte
// buffer. The caller writes members in the order it wants them; short arrays of whole numbers stay
// on one line. A number that is not finite throws JsonError: JSON has no form for it.
class JsonWriter final {
public:
    explicit JsonWriter(QByteArray& out) : out_(out) {}

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // The name of the next member; its value follows.
    void member(std::string_view name);

    void string(const QString& text);
    void number(double value);
    void number(float value);
    void integer(std::int64_t value);
    void boolean(bool value);
    void integers(std::span<const int> values);
    // Text already in JSON form, such as a date written by the caller with its quotes.
    void raw(std::string_view json);

private:
    void beforeValue();
    void newline();

    QByteArray& out_;
    std::vector<bool> hasValues_;  // one per open container
    bool afterMember_ = false;
};

}  // namespace kiv
