#pragma once

#include <QString>

#include <exception>
#include <string>

namespace kiv::ml {

// An error of the model runtime: a model that cannot be loaded (missing file, short weight shard,
// unknown operation, a node whose inputs do not fit) or a prediction that cannot be made. Errors
// about one node of the graph name it.
class ModelError final : public std::exception {
public:
    explicit ModelError(QString message);

    const QString& description() const { return message_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    QString message_;
    std::string what_;
};

}  // namespace kiv::ml
