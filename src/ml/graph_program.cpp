/*
 * Prepares a graph once so that it can be run many times. The constructor finds the kernels,
 * rewrites some convolution patterns, computes what depends on constants alone, tries the graph on
 * zeros and stores the steps for the model's outputs; run() then walks such steps, keeping one
 * value slot per node. Kernels, caches, constants and values are parallel vectors indexed by node
 * number, so rewrites change nodes in place and remove none. Steps list inputs before their
 * readers, which the folding, the trial and run() rely on.
 */
#include "ml/graph_program.h"

#include "ml/graph_stream.h"
#include "ml/model_error.h"

#include <algorithm>

namespace kiv::ml {
namespace {

QString nodeLabel(const GraphNode& node) { return QStringLiteral("node \"%1\" (%2)").arg(node.name, node.op); }

}  // namespace

GraphProgram::GraphProgram(GraphModelFile file) : file_(std::move(file)) {
    const std::size_t count = file_.nodes.size();
    // Const and Placeholder nodes keep a null kernel, since their values are set before the steps
    // run.
    kernels_.assign(count, nullptr);
    caches_.resize(count);
    constants_.assign(count, std::nullopt);
    shapeValues_.assign(count, std::nullopt);
    for (std::size_t n = 0; n < count; ++n) {
        const GraphNode& node = file_.nodes[n];
        if (node.op == "Const") {
            constants_[n] = node.constant;
            continue;
        }
        if (node.op == "Placeholder") continue;
        kernels_[n] = findKernel(node.op);
        if (!kernels_[n]) throw ModelError(QStringLiteral("%1: unknown operation").arg(nodeLabel(node)));
        const int inputs = int(node.inputs.size());
        if (inputs < kernels_[n]->minInputs || (kernels_[n]->maxInputs >= 0 && inputs > kernels_[n]->maxInputs))
            throw ModelError(QStringLiteral("%1: %2 inputs do not fit the operation").arg(nodeLabel(node)).arg(inputs));
    }
    for (const auto& output : file_.outputs) allOutputs_.push_back(output.node);
    // A convolution takes part in one fusion at most: each adds inputs, and the next ones look for
    // exactly three, so the first match wins. The outputs are listed before this because the
    // fusions count them as readers.
    fuseResidualAdds();
    fuseDoubledInputs();
    fuseRegroupedInputs();
    // Fold every node whose inputs are all constants, in an order that has inputs first.
    for (const Step& step : stepsFor(allOutputs_, false)) {
        const GraphNode& node = file_.nodes[std::size_t(step.node)];
        if (node.op == "Placeholder" || constants_[step.node]) continue;
        // Inputs come first in the steps, so a chain such as constant, Reshape, Transpose folds in
        // one pass. A node without inputs counts as constant too, as all_of holds for an empty
        // list.
        if (std::all_of(node.inputs.begin(), node.inputs.end(), [this](int i) { return constants_[i].has_value(); }))
            constants_[step.node] = runNode(step.node, constants_);
    }
    resolveShapeValues();
    allOutputSteps_ = stepsFor(allOutputs_, true);
    for (std::size_t n = 0; n < count; ++n) {
        const auto& inputs = file_.nodes[n].inputs;
        // Checked after folding, so a computed filter counts as constant too. A cache outlives one
        // run, so it goes to nodes whose second and third inputs cannot change between runs;
        // others pass null, as do the folding and the trial run above.
        if (kernels_[n] && inputs.size() >= 2 && constants_[std::size_t(inputs[1])] &&
            (inputs.size() < 3 || constants_[std::size_t(inputs[2])]))
            caches_[n] = std::make_unique<KernelCache>();
    }
}

// A convolution read only by an addition of another value (a residual connection) adds that value
// itself as it stores its output, and the addition passes the sum on: one pass over memory less, and
// the same sums, since a + b and b + a are the same float.
void GraphProgram::fuseResidualAdds() {
    std::vector<int> readers(file_.nodes.size(), 0);
    for (const GraphNode& node : file_.nodes)
        for (const int input : node.inputs) ++readers[std::size_t(input)];
    // An output counts as read by the caller; without this a convolution that is itself an output
    // would return the sum instead of its own value.
    for (const int output : allOutputs_) ++readers[std::size_t(output)];
    for (std::size_t n = 0; n < file_.nodes.size(); ++n) {
        GraphNode& add = file_.nodes[n];
        if ((add.op != "AddV2" && add.op != "Add") || add.inputs.size() != 2 || add.inputs[0] == add.inputs[1]) continue;
        for (const std::size_t side : {1u, 0u}) {
            const int conv = add.inputs[side], other = add.inputs[1 - side];
            GraphNode& convolution = file_.nodes[std::size_t(conv)];
            // With the addition its only reader, the other value cannot depend on the convolution.
            if (convolution.op != "_FusedConv2D" || convolution.inputs.size() != 3 || readers[std::size_t(conv)] != 1) continue;
            convolution.op = QString::fromLatin1(residualConvolutionOp);
            convolution.inputs.push_back(other);
            kernels_[std::size_t(conv)] = findKernel(convolution.op);
            // The addition stays as a node that passes its input on, because its readers and the
            // outputs refer to it by index.
            add.op = QStringLiteral("Identity");
            add.inputs = {conv};
            kernels_[n] = findKernel(add.op);
            break;
        }
    }
}

// A convolution read only from a value joined to itself (ConcatV2 of x and x) reads x and the axis
// instead: around a circle it needs only one copy of each row, and for anything else it joins them itself.
void GraphProgram::fuseDoubledInputs() {
    std::vector<int> readers(file_.nodes.size(), 0);
    for (const GraphNode& node : file_.nodes)
        for (const int input : node.inputs) ++readers[std::size_t(input)];
    for (const int output : allOutputs_) ++readers[std::size_t(output)];
    for (std::size_t n = 0; n < file_.nodes.size(); ++n) {
        GraphNode& convolution = file_.nodes[n];
        if (convolution.op != "_FusedConv2D" || convolution.inputs.size() != 3) continue;
        const int joined = convolution.inputs[0];
        const GraphNode& concat = file_.nodes[std::size_t(joined)];
        if (concat.op != "ConcatV2" || concat.inputs.size() != 3 || concat.inputs[0] != concat.inputs[1] || readers[std::size_t(joined)] != 1)
            continue;
        convolution.op = QString::fromLatin1(doubledConvolutionOp);
        // The braces are evaluated before the assignment, so the old inputs can be read in them.
        // Nothing reads the ConcatV2 node any more, and stepsFor no longer reaches it from the
        // outputs.
        convolution.inputs = {concat.inputs[0], convolution.inputs[1], convolution.inputs[2], concat.inputs[2]};
        kernels_[n] = findKernel(convolution.op);
    }
}

// A convolution whose input is another value regrouped (Reshape, Transpose, Reshape, each read by the
// next only) reads that value and the three steps' constants instead: where the regrouping only gathers
// rows as one position's channels of a 1 × 1 filter, the convolution reads them in place, and for
// anything else it regroups them itself.
void GraphProgram::fuseRegroupedInputs() {
    std::vector<int> readers(file_.nodes.size(), 0);
    for (const GraphNode& node : file_.nodes)
        for (const int input : node.inputs) ++readers[std::size_t(input)];
    for (const int output : allOutputs_) ++readers[std::size_t(output)];
    // The second input holds the new shape or the permutation. It has to be a Const node, as
    // nothing has been folded yet.
    const auto soleStep = [&](int n, const char* op) {
        const GraphNode& node = file_.nodes[std::size_t(n)];
        return node.op == QLatin1String(op) && node.inputs.size() == 2 && readers[std::size_t(n)] == 1 &&
               constants_[std::size_t(node.inputs[1])].has_value();
    };
    for (std::size_t n = 0; n < file_.nodes.size(); ++n) {
        GraphNode& convolution = file_.nodes[n];
        if (convolution.op != "_FusedConv2D" || convolution.inputs.size() != 3) continue;
        const int second = convolution.inputs[0];
        if (!soleStep(second, "Reshape")) continue;
        const int turned = file_.nodes[std::size_t(second)].inputs[0];
        if (!soleStep(turned, "Transpose")) continue;
        const int first = file_.nodes[std::size_t(turned)].inputs[0];
        if (!soleStep(first, "Reshape")) continue;
        convolution.op = QString::fromLatin1(regroupedConvolutionOp);
        convolution.inputs = {file_.nodes[std::size_t(first)].inputs[0], convolution.inputs[1], convolution.inputs[2],
                              file_.nodes[std::size_t(first)].inputs[1], file_.nodes[std::size_t(turned)].inputs[1],
                              file_.nodes[std::size_t(second)].inputs[1]};
        kernels_[n] = findKernel(convolution.op);
    }
}

// Runs the graph once on zeros of the declared input shapes (a batch of one where the batch size is
// open): every node is checked against real shapes at load, and the shape chains keep their values.
void GraphProgram::resolveShapeValues() {
    std::vector<Tensor> zeros;
    for (const auto& input : file_.inputs) {
        Shape shape = input.shape;
        if (!shape.empty() && shape[0] == -1) shape[0] = 1;
        // A batch of 1 replaces only a leading -1: {-1, 19, 19, 22} is tried as {1, 19, 19, 22},
        // while another open size or an empty shape ends here with shapeValues_ still empty.
        if (shape.empty() || std::any_of(shape.begin(), shape.end(), [](std::int64_t d) { return d < 0; })) return;
        zeros.push_back(Tensor::ofFloats(shape, FloatStorage(std::size_t(elementCount(shape)), 0.0f)));
        shapeValuesInputShapes_.push_back(shape);
    }
    const std::size_t count = file_.nodes.size();
    std::vector<bool> shapeOnly(count, false);
    std::vector<std::optional<Tensor>> values = constants_;
    for (std::size_t i = 0; i < file_.inputs.size(); ++i) values[file_.inputs[i].node] = zeros[i];
    for (const Step& step : stepsFor(allOutputs_, false)) {
        const GraphNode& node = file_.nodes[std::size_t(step.node)];
        if (values[step.node]) continue;
        values[step.node] = runNode(step.node, values);
        // A Shape node depends on its input's shape and not on the numbers in it, and a node fed
        // by such results and constants inherits that. A Reshape of image data does not qualify,
        // though its shape input may. The kept values hold for the tried input shapes only.
        shapeOnly[step.node] = node.op == "Shape" ||
            (!node.inputs.empty() && std::all_of(node.inputs.begin(), node.inputs.end(),
                                                 [&](int i) { return constants_[i].has_value() || shapeOnly[i]; }));
        if (shapeOnly[step.node]) shapeValues_[step.node] = values[step.node];
    }
}

std::vector<GraphProgram::Step> GraphProgram::stepsFor(const std::vector<int>& targets, bool useShapeValues) const {
    const std::size_t count = file_.nodes.size();
    enum class Mark { none, visiting, done };
    std::vector<Mark> marks(count, Mark::none);
    std::vector<int> order;
    // A known node is listed but its inputs are not followed, so what feeds it alone gets no step.
    const auto known = [&](int n) { return constants_[n].has_value() || (useShapeValues && shapeValues_[n].has_value()); };
    // Depth first with an explicit stack: graphs can be deeper than the call stack likes.
    for (const int target : targets) {
        std::vector<std::pair<int, std::size_t>> stack{{target, 0}};
        while (!stack.empty()) {
            auto& [n, next] = stack.back();
            if (next == 0) {
                if (marks[n] == Mark::done) { stack.pop_back(); continue; }
                if (marks[n] == Mark::visiting)
                    throw ModelError(QStringLiteral("%1: the graph has a cycle").arg(nodeLabel(file_.nodes[n])));
                marks[n] = Mark::visiting;
            }
            const auto& inputs = file_.nodes[n].inputs;
            if (!known(n) && next < inputs.size()) {
                const int input = inputs[next++];
                // A node being visited lies on the current path: if a reads b and b reads a, the
                // walk from a finds a marked here.
                if (marks[input] == Mark::visiting)
                    throw ModelError(QStringLiteral("%1: the graph has a cycle").arg(nodeLabel(file_.nodes[input])));
                // The push may move the stack's storage and leave n and next dangling, so next is
                // advanced before it and the loop starts over after it.
                if (marks[input] == Mark::none) stack.push_back({input, 0});
                continue;
            }
            marks[n] = Mark::done;
            order.push_back(n);
            stack.pop_back();
        }
    }
    // Each intermediate value is released after its last reader.
    std::vector<int> lastReader(count, -1);
    // Later steps overwrite earlier ones: if steps 2 and 3 read a value, 3 remains and releases
    // it. Known nodes do not run and so read nothing.
    for (std::size_t s = 0; s < order.size(); ++s)
        if (!known(order[s]))
            for (const int input : file_.nodes[order[s]].inputs) lastReader[input] = int(s);
    std::vector<Step> steps;
    for (const int n : order) steps.push_back({n, {}});
    // steps and order share positions, so lastReader indexes both. Targets are left out because
    // run() reads them after the last step.
    for (std::size_t n = 0; n < count; ++n)
        if (lastReader[n] >= 0 && !known(int(n)) && std::find(targets.begin(), targets.end(), int(n)) == targets.end())
            steps[std::size_t(lastReader[n])].releases.push_back(int(n));
    return steps;
}

Tensor GraphProgram::runNode(int n, const std::vector<std::optional<Tensor>>& values) const {
    const GraphNode& node = file_.nodes[std::size_t(n)];
    std::vector<const Tensor*> inputs;
    for (const int i : node.inputs) {
        if (!values[i]) throw ModelError(QStringLiteral("%1: input \"%2\" has no value").arg(nodeLabel(node), file_.nodes[i].name));
        inputs.push_back(&*values[i]);
    }
    return runKernel(n, node, inputs);
}

// The kernel, the cache and the error label come from node n, while the kernel is given as for its
// description of the node. Both exceptions caught here leave as a ModelError that names the node.
Tensor GraphProgram::runKernel(int n, const GraphNode& as, std::span<const Tensor* const> inputs, std::int64_t headroom) const {
    try {
        return kernels_[n]->run(OpCall{as, inputs, caches_[std::size_t(n)].get(), headroom});
    } catch (const ModelError& error) {
        throw ModelError(QStringLiteral("%1: %2").arg(nodeLabel(file_.nodes[std::size_t(n)]), error.description()));
    } catch (const std::bad_alloc&) {
        throw ModelError(QStringLiteral("%1: out of memory").arg(nodeLabel(file_.nodes[std::size_t(n)])));
    }
}

std::vector<std::optional<Shape>> GraphProgram::shapesOf(const std::vector<Tensor>& inputValues, const std::vector<Step>& steps) const {
    std::vector<std::optional<Tensor>> values = constants_;
    for (std::size_t i = 0; i < file_.inputs.size() && i < inputValues.size(); ++i) values[file_.inputs[i].node] = inputValues[i];
    std::vector<std::optional<Shape>> shapes(values.size());
    for (const Step& step : steps) {
        if (!values[step.node]) values[step.node] = runNode(step.node, values);
        shapes[step.node] = values[step.node]->shape;
    }
    return shapes;
}

std::shared_ptr<const StreamPlan> GraphProgram::streamPlan(int target) const {
    // Held while planning too, so threads asking for the same target share one plan instead of
    // making it twice.
    const std::lock_guard lock(plansLock_);
    const auto known = plans_.find(target);
    if (known != plans_.end()) return known->second;
    return plans_[target] = GraphStream::plan(*this, target);
}

std::vector<Tensor> GraphProgram::run(const std::vector<Tensor>& inputValues, const std::vector<int>& targets) const {
    // Shape values from the trial hold for equal shapes only: after a trial with {1, 19, 19, 22},
    // a batch of two has them computed anew.
    bool sameShapes = !shapeValuesInputShapes_.empty() && inputValues.size() == shapeValuesInputShapes_.size();
    for (std::size_t i = 0; sameShapes && i < inputValues.size(); ++i) sameShapes = inputValues[i].shape == shapeValuesInputShapes_[i];
    const std::vector<Step> steps = sameShapes && targets == allOutputs_ ? allOutputSteps_ : stepsFor(targets, sameShapes);

    std::vector<std::optional<Tensor>> values = constants_;
    // Steps made with useShapeValues skip the inputs of these nodes, so without their values here
    // runNode could find inputs missing.
    if (sameShapes)
        for (std::size_t n = 0; n < values.size(); ++n)
            if (shapeValues_[n]) values[n] = shapeValues_[n];
    // Tensors go to inputs by position, so the caller gives one for each of file_.inputs in that
    // order.
    for (std::size_t i = 0; i < file_.inputs.size(); ++i) values[file_.inputs[i].node] = inputValues[i];
    for (const Step& step : steps) {
        if (!values[step.node]) values[step.node] = runNode(step.node, values);
        for (const int released : step.releases) values[released].reset();
    }
    std::vector<Tensor> results;
    // stepsFor releases no target, so these are still there, and a target named twice is returned
    // twice.
    for (const int target : targets) results.push_back(*values[target]);
    return results;
}

}  // namespace kiv::ml
