#pragma once

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kiv {

// Texts that repeat many times (chord names) read once and shared.
class JsonStringPool final {
public:
    const QString& text(std::string_view utf8);

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, QString, Hash, std::equal_to<>> texts_;
};

// A pull reader of strict JSON (RFC 8259) over UTF-8 text, for decoding straight into our records
// without building a document first. Every call throws JsonError when the text is malformed or holds
// another type than asked for. Containers are entered with begin*, walked with next*, and values that
// are not wanted are skipped; nothing recurses, so any depth of nesting is handled.
class JsonReader final {
public:
    explicit JsonReader(QByteArrayView text);

    void beginArray();
    // Goes on inside an array whose next element starts at byte `offset` (its comma already read).
    void resumeArray(qsizetype offset);
    // Where the next value starts, after any whitespace.
    qsizetype valueOffset() {
        skipWhitespace();
        return at_ - begin_;
    }
    qsizetype textSize() const { return end_ - begin_; }
    QByteArrayView text() const { return QByteArrayView(begin_, end_ - begin_); }
    // Where reading stands: after a value read or skipped, the byte after it.
    qsizetype offset() const { return at_ - begin_; }
    // Moves to the next element; false (and the array is left) at its end.
    bool nextElement() { return leaveOrContinue(']'); }

    void beginObject();
    // Moves to the next member and returns its name (valid until the next call); false at the end.
    bool nextMember(std::string_view& name) {
        if (!leaveOrContinue('}')) return false;
        if (peek() != '"') fail(QStringLiteral("expected a member name"));
        name = scanString();
        expect(':');
        return true;
    }

    // Consumes a null when one comes next.
    bool readNull();
    bool readBool();
    QString readString();
    // The string's UTF-8 bytes, valid until the next call.
    std::string_view readStringView();
    double readDouble();
    // A number with an integral value within the signed 64-bit range; 120.5 is no integer.
    std::int64_t readInteger();
    void skipValue();
    // Only whitespace may follow.
    void expectEnd();

    [[noreturn]] void fail(const QString& what) const;

private:
    struct Container {
        char close;       // ']' or '}'
        bool needsComma;  // a value has been read in it
    };

    void skipWhitespace() {
        while (at_ < end_) {
            const char c = *at_;
            if (c == ' ') {
                // Indentation comes in runs of spaces.
                if (end_ - at_ >= 8 && std::memcmp(at_, "        ", 8) == 0) at_ += 8;
                else ++at_;
            } else if (c == '\n' || c == '\r' || c == '\t') {
                ++at_;
            } else {
                return;
            }
        }
    }
    char peek() {
        if (at_ == end_ || isWhitespace(*at_)) skipWhitespace();
        if (at_ == end_) failAtEnd();
        return *at_;
    }
    void expect(char c) {
        if (peek() != c) failExpecting(c);
        ++at_;
    }
    bool leaveOrContinue(char close) {
        if (stack_.empty() || stack_.back().close != close) failOutside();
        const char c = peek();
        if (c == close) {
            ++at_;
            stack_.pop_back();
            return false;
        }
        if (stack_.back().needsComma) expect(',');
        stack_.back().needsComma = true;
        return true;
    }
    static bool isWhitespace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
    [[noreturn]] void failAtEnd() const;
    [[noreturn]] void failExpecting(char c) const;
    [[noreturn]] void failOutside() const;
    std::string_view scanString();
    char16_t readHex4();
    void appendEscapedCode();
    std::string_view scanNumber(bool& integral);
    void skipLiteral(std::string_view literal);
    void skipScalar();

    const char* begin_;
    const char* at_;
    const char* end_;
    std::vector<Container> stack_;
    std::string scratch_;           // unescaped text of a string with escapes
};

}  // namespace kiv
