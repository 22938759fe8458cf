#pragma once

#include "ml/tensor.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kiv::ml {

// One attribute of a node, as the graph file gives it: a number, a flag, a text, a list or a type.
struct Attribute {
    std::optional<std::int64_t> integer;
    std::optional<double> real;
    std::optional<bool> flag;
    std::optional<std::string> text;  // decoded bytes
    std::optional<std::vector<std::int64_t>> integers;
    std::optional<std::vector<std::string>> texts;
    std::optional<QString> type;  // "DT_FLOAT", ...
    std::optional<Shape> shape;
};

// One operation of the graph with its inputs (indexes of other nodes) and attributes.
struct GraphNode {
    QString name;
    QString op;
    std::vector<int> inputs;
    std::map<std::string, Attribute> attributes;
    std::optional<Tensor> constant;  // the value of a Const node

    // Attribute readers; they throw ModelError when the attribute is missing or of another kind.
    std::int64_t integer(const std::string& key) const;
    std::int64_t integer(const std::string& key, std::int64_t fallback) const;
    std::vector<std::int64_t> integers(const std::string& key) const;
    std::string text(const std::string& key) const;
    std::vector<std::string> texts(const std::string& key) const;
    bool has(const std::string& key) const { return attributes.contains(key); }
};

}  // namespace kiv::ml
