#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace kiv {

// Writes pretty-printed JSON (two-space indentation, one member per line) into a byte buffer. The
// caller writes members in the order it wants them; short arrays of whole numbers stay on one line.
// A number that is not finite throws JsonError: JSON has no form for it.
//
// With a sink, the buffer is handed over whenever it holds `chunkBytes` or more, so that a large
// document goes to a file in pieces that stay in the cache instead of through one large buffer.
class JsonWriter final {
public:
    using Sink = std::function<void(QByteArrayView)>;

    explicit JsonWriter(qsizetype expectedBytes = 0);
    JsonWriter(Sink sink, qsizetype chunkBytes);

    // The text written (what the sink has not had yet); the writer is empty afterwards.
    QByteArray takeBytes();
    // Hands what is left to the sink.
    void flush();
    // The text written so far, valid until the next write.
    QByteArrayView bytes() const { return QByteArrayView(buffer_.data(), size_); }
    // Empties the writer and keeps its buffer.
    void clear() {
        size_ = 0;
        hasValues_.clear();
        afterMember_ = false;
    }
    // Goes on inside an array opened elsewhere, after its first element or before it.
    void resumeArray(bool afterElement) { hasValues_.push_back(afterElement ? 1 : 0); }

    void beginObject() {
        beforeValue();
        put('{');
        open();
    }
    void endObject() { close('}'); }
    void beginArray() {
        beforeValue();
        put('[');
        open();
    }
    void endArray() { close(']'); }

    // The name of the next member; its value follows.
    void member(std::string_view name) {
        beforeValue();
        reserve(name.size() + 4);
        char* out = end();
        *out++ = '"';
        std::memcpy(out, name.data(), name.size());
        out += name.size();
        std::memcpy(out, "\": ", 3);
        size_ += static_cast<qsizetype>(name.size() + 4);
        afterMember_ = true;
    }

    void string(const QString& text);
    void number(double value);
    void number(float value);
    void integer(std::int64_t value);
    void boolean(bool value) {
        beforeValue();
        append(value ? std::string_view("true") : std::string_view("false"));
    }
    void integers(std::span<const int> values);
    // Text already in JSON form, such as a date written by the caller with its quotes.
    void raw(std::string_view json) {
        beforeValue();
        append(json);
    }

private:
    char* end() { return buffer_.data() + size_; }
    void reserve(std::size_t n) {
        if (size_ + static_cast<qsizetype>(n) > buffer_.size()) grow(n);
    }
    void grow(std::size_t n);
    void put(char c) {
        reserve(1);
        buffer_.data()[size_++] = c;
    }
    void append(std::string_view text) {
        reserve(text.size());
        std::memcpy(end(), text.data(), text.size());
        size_ += static_cast<qsizetype>(text.size());
    }
    void open() { hasValues_.push_back(0); }
    void close(char c) {
        const bool any = hasValues_.back() != 0;
        hasValues_.pop_back();
        if (any) newline(false);
        put(c);
    }
    void beforeValue() {
        if (afterMember_) {
            afterMember_ = false;
            return;
        }
        if (hasValues_.empty()) return;
        const bool comma = hasValues_.back() != 0;
        hasValues_.back() = 1;
        newline(comma);
    }
    // An optional comma, then a line break and the indentation of the open containers, copied from a
    // line break and spaces in fixed 16-byte steps (the buffer always has room for the overshoot).
    void newline(bool comma) {
        const std::size_t indent = hasValues_.size() * 2;
        if (indent + 1 > lineBreakLength) return deepNewline(comma);
        reserve(lineBreakLength + 17);
        char* out = end();
        *out = ',';
        out += comma ? 1 : 0;
        for (std::size_t at = 0; at < indent + 1; at += 16) std::memcpy(out + at, lineBreak() + at, 16);
        size_ = out + indent + 1 - buffer_.data();
    }
    void deepNewline(bool comma);
    static constexpr std::size_t lineBreakLength = 81;  // the line break and 40 levels
    static const char* lineBreak();

    QByteArray buffer_;
    qsizetype size_ = 0;
    Sink sink_;
    qsizetype chunkBytes_ = 0;
    std::vector<unsigned char> hasValues_;  // one per open container
    bool afterMember_ = false;
};

}  // namespace kiv
