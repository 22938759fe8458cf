#pragma once

#include "ml/graph_node.h"
#include "ml/tensor.h"

#include <memory>
#include <optional>
#include <vector>

namespace kiv::ml {

class GraphProgram;

// How a graph runs along its one input's open axis (its frames), a piece at a time: every value on the
// way to the target has the input's frames along one axis of its own, and each node reads its own frames
// and at most a few either side (a convolution down that axis).
struct StreamPlan {
    struct Step {
        int node = 0;
        std::vector<std::int64_t> reach;   // per input: frames read either side; -1: an input without frames
        std::optional<GraphNode> unpadded;  // the node as run on frames carried over, where it would pad them
        std::vector<int> releases;          // nodes whose last reader this step is
    };
    int input = 0;
    int target = 0;
    std::vector<int> axis;           // per node: the axis of its frames, -1 for a value without frames
    std::vector<Shape> frameShapes;  // per node with frames: its shape at one frame
    std::vector<std::int64_t> headroom;  // per node: values its kernel leaves free before its output
    std::vector<Step> steps;
};

// One run of a plan. Frames go in piece by piece and the target's frames come out as soon as those fed
// fix them; each node keeps the few frames of its inputs that it reads again with the next piece, so no
// frame is worked out twice. Before the first frame fed and after the last lies the edge, as in a run of
// the whole input at once: the values are those of that run, up to rounding.
class GraphStream final {
public:
    // None when the graph cannot run that way.
    static std::shared_ptr<const StreamPlan> plan(const GraphProgram& program, int target);

    GraphStream(const GraphProgram& program, std::shared_ptr<const StreamPlan> plan);

    // The input's next frames (its declared shape, any number of frames); the target's frames that are
    // now fixed, in order. Throws ModelError.
    Tensor push(const Tensor& frames);
    // The target's remaining frames, the input ending here. Throws ModelError.
    Tensor finish();

private:
    // Frames of one value from first on.
    struct Frames {
        std::optional<Tensor> values;
        std::int64_t first = 0;
    };

    static std::shared_ptr<const StreamPlan> makePlan(const GraphProgram& program, int target);
    Tensor advance(const std::optional<Tensor>& frames, bool ending);
    void runStep(std::size_t s, bool ending);
    std::int64_t frameCount(int node, const Tensor& t) const;
    Tensor between(int node, const Frames& held, const Frames& latest, std::int64_t from, std::int64_t to) const;
    Tensor noFrames(int node) const;
    Tensor view(int node, const Tensor& value, std::int64_t skip, std::int64_t count) const;

    const GraphProgram& program_;
    std::shared_ptr<const StreamPlan> plan_;
    std::int64_t fed_ = 0;
    bool ended_ = false;
    std::vector<std::int64_t> next_;           // per node: the first frame of its next output
    std::vector<Frames> latest_;               // per node: the frames it gave in this pass
    std::vector<std::vector<Frames>> held_;    // per step and input: the frames still to be read again
};

}  // namespace kiv::ml
