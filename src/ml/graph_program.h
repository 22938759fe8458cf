#pragma once

#include "ml/graph_model_file.h"
#include "ml/op_kernels.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace kiv::ml {

struct StreamPlan;

// A checked graph ready to run: each node bound to its kernel, constant chains folded, and the values
// that depend only on the inputs' shapes worked out for the declared input shapes.
class GraphProgram final {
public:
    // Throws ModelError naming the node that cannot run.
    explicit GraphProgram(GraphModelFile file);

    const std::vector<GraphModelFile::Feature>& inputs() const { return file_.inputs; }
    const std::vector<GraphModelFile::Feature>& outputs() const { return file_.outputs; }

    // Values of the given nodes for input values in the order of inputs(). Throws ModelError.
    std::vector<Tensor> run(const std::vector<Tensor>& inputValues, const std::vector<int>& targets) const;

    // How target runs as a stream along the input's frames (GraphStream), worked out once; null when it
    // cannot.
    std::shared_ptr<const StreamPlan> streamPlan(int target) const;

private:
    friend class GraphStream;

    struct Step {
        int node;
        std::vector<int> releases;  // nodes whose last reader this step is
    };

    std::vector<Step> stepsFor(const std::vector<int>& targets, bool useShapeValues) const;
    Tensor runNode(int node, const std::vector<std::optional<Tensor>>& values) const;
    Tensor runKernel(int node, const GraphNode& as, std::span<const Tensor* const> inputs, std::int64_t headroom = 0) const;
    // The shape of every value the steps make from these inputs.
    std::vector<std::optional<Shape>> shapesOf(const std::vector<Tensor>& inputValues, const std::vector<Step>& steps) const;
    void resolveShapeValues();
    void fuseResidualAdds();
    void fuseDoubledInputs();
    void fuseRegroupedInputs();

    GraphModelFile file_;
    std::vector<const OpKernel*> kernels_;
    std::vector<std::unique_ptr<KernelCache>> caches_;  // for nodes whose weights are constants
    std::vector<std::optional<Tensor>> constants_;
    std::vector<Shape> shapeValuesInputShapes_;          // the input shapes shapeValues_ hold for
    std::vector<std::optional<Tensor>> shapeValues_;     // values that follow from input shapes alone
    std::vector<int> allOutputs_;
    std::vector<Step> allOutputSteps_;
    mutable std::mutex plansLock_;
    mutable std::map<int, std::shared_ptr<const StreamPlan>> plans_;
};

}  // namespace kiv::ml
