#pragma once

#include "ml/feature_provider.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace kiv::ml {

enum class ComputeUnits { cpuOnly };

struct ModelConfiguration {
    ComputeUnits computeUnits = ComputeUnits::cpuOnly;
};

struct PredictionOptions {
    // Only these outputs are computed (and only the nodes they need); none: every output.
    std::optional<QStringList> outputs;
};

class GraphProgram;
class GraphStream;

// A prediction of the model's one input fed in pieces along its open axis (its frames), for an input
// too long to work on at once: the output's frames come as soon as the frames fed fix them, with the
// values of one prediction of the whole input, up to rounding. The model must outlive it.
class ModelStream final {
public:
    ModelStream(ModelStream&&) noexcept;
    ModelStream& operator=(ModelStream&&) noexcept;
    ~ModelStream();

    // The input's next frames; the output's frames that are now fixed, possibly none. Throws ModelError.
    MultiArray push(const MultiArray& frames);
    // The output's remaining frames, the input ending here. Throws ModelError.
    MultiArray finish();

private:
    friend class Model;
    explicit ModelStream(std::unique_ptr<GraphStream> stream);

    std::unique_ptr<GraphStream> stream_;
};

// A graph model loaded from its folder (model.json and the weight shards beside it), run on the CPU.
// Loading checks every node: an unknown operation, a missing or short weight shard, or a node whose
// inputs do not fit is a load error naming the node. Chains of constants and of shapes (Shape,
// StridedSlice, Pack feeding a Reshape) are worked out once at load. Predictions may run on several
// threads at once; each uses memory of its own.
class Model final {
public:
    // Throws ModelError.
    static std::shared_ptr<const Model> load(const QString& folder, const ModelConfiguration& configuration = {});
    ~Model();

    QStringList inputNames() const;
    QStringList outputNames() const;
    // The declared shape of an input, -1 where any size goes; empty for an unknown name.
    std::vector<std::int64_t> inputShape(const QString& name) const;

    // Throws ModelError for a missing or ill-shaped input, an unknown output name or a failing node.
    FeatureProvider prediction(const FeatureProvider& input, const PredictionOptions& options = {}) const;

    // A stream to the named output, or none when the model does not run as one: when it has more than
    // one input or one open axis, or an operation on the way to the output that the stream does not
    // know to keep each frame's values to that frame and a few around it (a reduction, padding or slice
    // of the frames, a stride down them).
    // Throws ModelError for an unknown output name.
    std::optional<ModelStream> stream(const QString& output) const;

    explicit Model(std::unique_ptr<GraphProgram> program);

private:
    std::unique_ptr<GraphProgram> program_;
};

}  // namespace kiv::ml
