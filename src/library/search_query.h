#pragma once

#include <QString>

#include <variant>
#include <vector>

namespace kiv {

// The clip list's search text read as terms: keys (am, f# minor, eb), tempi (120, 96bpm) and words.
struct SearchQuery {
    struct Key {
        int tonic = 0;  // 0...11, C = 0
        bool minor = false;
        QString word;   // as typed, lower-cased; two words joined by one space
        bool operator==(const Key&) const = default;
    };
    struct Tempo {
        int bpm = 0;
        QString word;
        bool operator==(const Tempo&) const = default;
    };
    struct Text {
        QString text;
        bool operator==(const Text&) const = default;
    };
    using Term = std::variant<Key, Tempo, Text>;

    std::vector<Term> terms;  // none: no filtering
    bool operator==(const SearchQuery&) const = default;

    static SearchQuery parse(const QString& text);
};

}  // namespace kiv
