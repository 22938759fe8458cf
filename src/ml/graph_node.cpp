/*
 * Reads a node's attributes as one expected kind, by looking up the key and then checking that the
 * field of that kind is set. Failures go through one function that throws, so what follows a check
 * may dereference freely.
 */
#include "ml/graph_node.h"

#include "ml/model_error.h"

namespace kiv::ml {
namespace {

[[noreturn]] void missing(const std::string& key, const char* kind) {
    throw ModelError(QStringLiteral("attribute \"%1\" is missing or not %2").arg(QString::fromStdString(key), kind));
}

}  // namespace

std::int64_t GraphNode::integer(const std::string& key) const {
    const auto found = attributes.find(key);
    if (found == attributes.end() || !found->second.integer) missing(key, "a number");
    return *found->second.integer;
}

// The fallback stands in for a missing attribute, not for one of another kind.
std::int64_t GraphNode::integer(const std::string& key, std::int64_t fallback) const {
    return has(key) ? integer(key) : fallback;
}

std::vector<std::int64_t> GraphNode::integers(const std::string& key) const {
    const auto found = attributes.find(key);
    if (found == attributes.end() || !found->second.integers) missing(key, "a list of numbers");
    return *found->second.integers;
}

std::string GraphNode::text(const std::string& key) const {
    const auto found = attributes.find(key);
    if (found == attributes.end() || !found->second.text) missing(key, "a text");
    return *found->second.text;
}

// Unlike text(), this gives an empty list when the attribute is missing.
std::vector<std::string> GraphNode::texts(const std::string& key) const {
    const auto found = attributes.find(key);
    if (found == attributes.end()) return {};
    if (!found->second.texts) missing(key, "a list of texts");
    return *found->second.texts;
}

}  // namespace kiv::ml
