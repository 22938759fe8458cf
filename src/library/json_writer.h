#pragma once

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

// Writes pretty-printed JSON (two-space indentation, one member per line) into a byte buffer. The caller writes members in the order it wants them; short arrays of whole numbers stay
// on one line. A number that is not finite throws JsonError: JSON has no form for it.
class JsonWriter final {
public:
    explicit JsonWriter(qsizetype expectedBytes = 0) : out_(expectedBytes) {}

    // The text written; the writer is empty afterwards.
    QByteArray takeBytes() { return out_.take(); }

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
    // A growing byte buffer written without a copy at the end.
    class Bytes final {
    public:
        explicit Bytes(qsizetype capacity) : buffer_(std::max<qsizetype>(capacity, 64), Qt::Uninitialized) {}
        void append(const char* data, std::size_t n) {
            reserve(n);
            std::memcpy(buffer_.data() + size_, data, n);
            size_ += static_cast<qsizetype>(n);
        }
        void append(std::string_view text) { append(text.data(), text.size()); }
        void append(std::size_t n, char c) {
            reserve(n);
            std::memset(buffer_.data() + size_, c, n);
            size_ += static_cast<qsizetype>(n);
        }
        Bytes& operator+=(char c) {
            reserve(1);
            buffer_.data()[size_++] = c;
            return *this;
        }
        Bytes& operator+=(std::string_view text) {
            append(text);
            return *this;
        }
        QByteArray take() {
            buffer_.truncate(size_);
            size_ = 0;
            return std::move(buffer_);
        }

    private:
        void reserve(std::size_t n) {
            const qsizetype needed = size_ + static_cast<qsizetype>(n);
            if (needed > buffer_.size()) buffer_.resize(std::max(needed, buffer_.size() * 2));
        }
        QByteArray buffer_;
        qsizetype size_ = 0;
    };

    void beforeValue();
    void newline();

    Bytes out_;
    std::vector<bool> hasValues_;  // one per open container
    bool afterMember_ = false;
};

}  // namespace kiv
