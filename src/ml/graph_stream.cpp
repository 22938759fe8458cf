#include "ml/graph_stream.h"

#include "ml/graph_program.h"
#include "ml/model_error.h"
#include "ml/op_kernels.h"

#include <algorithm>
#include <cstring>

namespace kiv::ml {
namespace {

// The frame counts of the two trial runs that show which axis of each value holds the frames.
constexpr std::int64_t trialFrames[2] = {67, 72};

std::int64_t productBefore(const Shape& shape, int axis) {
    std::int64_t product = 1;
    for (int d = 0; d < axis; ++d) product *= shape[std::size_t(d)];
    return product;
}

std::vector<std::int64_t> integersOr(const GraphNode& node, const std::string& key, std::vector<std::int64_t> fallback) {
    return node.has(key) ? node.integers(key) : fallback;
}

// The frames a convolution down the frames reads either side of its own, or none where that is not a
// fixed few rows of padding it can be handed instead.
std::optional<std::int64_t> convolutionReach(const GraphNode& node, const Tensor& filter, bool regrouped) {
    if (filter.rank() != 4) return std::nullopt;
    const std::int64_t rows = filter.shape[0];
    const auto strides = integersOr(node, "strides", {1, 1, 1, 1});
    const auto dilations = integersOr(node, "dilations", {1, 1, 1, 1});
    if (strides.size() != 4 || dilations.size() != 4 || strides[1] != 1 || dilations[1] < 1) return std::nullopt;
    const std::string padding = node.has("padding") ? node.text("padding") : std::string("VALID");
    if (rows == 1) {
        if (padding != "EXPLICIT") return 0;
        const auto pads = node.integers("explicit_paddings");
        if (pads.size() != 8 || pads[2] != 0 || pads[3] != 0) return std::nullopt;
        return 0;
    }
    if (regrouped || padding != "SAME" || rows % 2 == 0) return std::nullopt;
    return dilations[1] * (rows - 1) / 2;
}

// A regrouped convolution's Reshape, Transpose and Reshape keep each frame's values to that frame
// when they take its input ([1, frames, ...]) to [frames, ...], leave the first axis where it is, and end
// at [1, frames, ...].
bool regroupKeepsFrames(const std::optional<Tensor>& first, const std::optional<Tensor>& perm, const std::optional<Tensor>& last) {
    if (!first || !perm || !last) return false;
    const std::vector<std::int64_t> a = integerValues(*first, "shape"), p = integerValues(*perm, "perm"),
                                    b = integerValues(*last, "shape");
    return !a.empty() && a[0] == -1 && std::count(a.begin(), a.end(), -1) == 1 && !p.empty() && p[0] == 0 && b.size() >= 2 &&
           b[0] == 1 && b[1] == -1 && std::count(b.begin(), b.end(), -1) == 1;
}

}  // namespace

std::shared_ptr<const StreamPlan> GraphStream::plan(const GraphProgram& program, int target) {
    // A node whose attributes or constants do not read as its kernel wants them cannot stream either.
    try {
        return makePlan(program, target);
    } catch (const ModelError&) {
        return nullptr;
    }
}

std::shared_ptr<const StreamPlan> GraphStream::makePlan(const GraphProgram& program, int target) {
    const GraphModelFile& file = program.file_;
    if (file.inputs.size() != 1) return nullptr;
    const GraphModelFile::Feature& declared = file.inputs[0];
    int open = -1;
    for (std::size_t d = 1; d < declared.shape.size(); ++d) {
        if (declared.shape[d] >= 0) continue;
        if (open >= 0) return nullptr;
        open = int(d);
    }
    if (open < 0 || declared.shape[0] == 0 || declared.shape[0] > 1) return nullptr;

    auto plan = std::make_shared<StreamPlan>();
    plan->input = declared.node;
    plan->target = target;
    const std::vector<GraphProgram::Step> steps = program.stepsFor({target}, false);
    std::vector<std::optional<Shape>> trials[2];
    for (int t = 0; t < 2; ++t) {
        Shape shape = declared.shape;
        shape[0] = 1;
        shape[std::size_t(open)] = trialFrames[t];
        trials[t] = program.shapesOf({Tensor::ofFloats(shape, FloatStorage(std::size_t(elementCount(shape)), 0.0f))}, steps);
    }

    const std::size_t count = file.nodes.size();
    plan->axis.assign(count, -1);
    plan->frameShapes.assign(count, {});
    const auto setFrames = [&](int n, int axis) {
        plan->axis[std::size_t(n)] = axis;
        Shape shape = *trials[0][std::size_t(n)];
        shape[std::size_t(axis)] = 1;
        plan->frameShapes[std::size_t(n)] = shape;
    };
    for (const GraphProgram::Step& programStep : steps) {
        const int n = programStep.node;
        if (program.constants_[std::size_t(n)]) continue;
        if (n == plan->input) {
            setFrames(n, open);
            continue;
        }
        const GraphNode& node = file.nodes[std::size_t(n)];
        const Shape& a = *trials[0][std::size_t(n)];
        const Shape& b = *trials[1][std::size_t(n)];
        if (a.size() != b.size()) return nullptr;
        int axis = -1;
        for (std::size_t d = 0; d < a.size(); ++d) {
            if (a[d] == b[d]) continue;
            if (axis >= 0 || a[d] != trialFrames[0] || b[d] != trialFrames[1]) return nullptr;
            axis = int(d);
        }
        StreamPlan::Step step{n, std::vector<std::int64_t>(node.inputs.size(), -1), std::nullopt, programStep.releases};
        int framed = 0;
        bool sameAxis = true;
        for (std::size_t k = 0; k < node.inputs.size(); ++k) {
            const int input = node.inputs[k];
            if (plan->axis[std::size_t(input)] < 0) {
                // A value made from frames that has none of its own mixes them.
                if (!program.constants_[std::size_t(input)]) return nullptr;
                continue;
            }
            step.reach[k] = 0;
            ++framed;
            sameAxis = sameAxis && plan->axis[std::size_t(input)] == axis &&
                       trials[0][std::size_t(input)]->size() == a.size();
        }
        if (axis < 0 || framed == 0) return nullptr;

        // Only operations that keep each frame's values to that frame, or read a few neighbours down it.
        const KernelFunction run = program.kernels_[std::size_t(n)]->run;
        const int firstAxis = plan->axis[std::size_t(node.inputs[0])];
        if (run == runIdentity || run == runUnary || run == runBinary) {
            if (!sameAxis) return nullptr;
        } else if (run == runReshape) {
            if (productBefore(a, axis) != 1 || productBefore(*trials[0][std::size_t(node.inputs[0])], firstAxis) != 1) return nullptr;
        } else if (run == runConcat) {
            const auto& along = program.constants_[std::size_t(node.inputs.back())];
            if (!sameAxis || !along || integerValues(*along, "axis").size() != 1 ||
                normalisedAxis(integerValues(*along, "axis")[0], int(a.size()), "axis") == axis)
                return nullptr;
        } else if (run == runConv2D || run == runFusedConv2D || run == runRegroupedConvolution) {
            const auto& filter = program.constants_[std::size_t(node.inputs[1])];
            if (axis != 1 || firstAxis != 1 || !filter) return nullptr;
            const std::optional<std::int64_t> reach = convolutionReach(node, *filter, run == runRegroupedConvolution);
            if (!reach) return nullptr;
            for (std::size_t k = 1; k < node.inputs.size(); ++k)
                if (step.reach[k] >= 0 && plan->axis[std::size_t(node.inputs[k])] != 1) return nullptr;
            const auto constant = [&](std::size_t k) -> const std::optional<Tensor>& { return program.constants_[std::size_t(node.inputs[k])]; };
            if (run == runRegroupedConvolution &&
                (productBefore(*trials[0][std::size_t(node.inputs[0])], firstAxis) != 1 ||
                 !regroupKeepsFrames(constant(3), constant(4), constant(5))))
                return nullptr;
            if (node.op == QLatin1String(doubledConvolutionOp)) {
                const auto& along = program.constants_[std::size_t(node.inputs[3])];
                if (!along || integerValues(*along, "axis").size() != 1 || normalisedAxis(integerValues(*along, "axis")[0], 4, "axis") == 1)
                    return nullptr;
            }
            step.reach[0] = *reach;
            if (*reach > 0) {
                step.unpadded = node;
                step.unpadded->attributes[unpaddedRowsAttribute].flag = true;
            }
        } else if (run != runExpandDims && run != runSqueeze && run != runTranspose) {
            return nullptr;
        }
        // Frames cut out of a value must lie one after another in its storage.
        const bool cuts = framed > 1 || std::any_of(step.reach.begin(), step.reach.end(), [](std::int64_t r) { return r > 0; });
        for (std::size_t k = 0; cuts && k < node.inputs.size(); ++k) {
            const int input = node.inputs[k];
            if (step.reach[k] >= 0 && productBefore(*trials[0][std::size_t(input)], plan->axis[std::size_t(input)]) != 1) return nullptr;
        }
        setFrames(n, axis);
        plan->steps.push_back(std::move(step));
    }
    // A reader that reads frames either side takes the frames it holds of its input and the input's new
    // ones as one value: where the kernel that makes them (through any Identity) leaves room before
    // them, the held frames go there instead of both going into a copy.
    plan->headroom.assign(count, 0);
    for (const StreamPlan::Step& step : plan->steps) {
        const GraphNode& node = file.nodes[std::size_t(step.node)];
        for (std::size_t k = 0; k < node.inputs.size(); ++k) {
            if (step.reach[k] <= 0) continue;
            int maker = node.inputs[k];
            while (program.kernels_[std::size_t(maker)] && program.kernels_[std::size_t(maker)]->run == runIdentity)
                maker = file.nodes[std::size_t(maker)].inputs[0];
            const std::int64_t room = 2 * step.reach[k] * elementCount(plan->frameShapes[std::size_t(node.inputs[k])]);
            plan->headroom[std::size_t(maker)] = std::max(plan->headroom[std::size_t(maker)], room);
        }
    }
    // The target's frames are handed out one piece after another.
    const int targetAxis = plan->axis[std::size_t(target)];
    if (targetAxis < 0 || productBefore(*trials[0][std::size_t(target)], targetAxis) != 1) return nullptr;
    return plan;
}

GraphStream::GraphStream(const GraphProgram& program, std::shared_ptr<const StreamPlan> plan)
    : program_(program), plan_(std::move(plan)) {
    const std::size_t count = program_.file_.nodes.size();
    next_.assign(count, 0);
    latest_.assign(count, {});
    for (const StreamPlan::Step& step : plan_->steps) {
        std::vector<Frames> held(step.reach.size());
        for (std::size_t k = 0; k < step.reach.size(); ++k) {
            const std::int64_t reach = step.reach[k];
            if (reach <= 0) continue;
            // Before the first frame lies the edge.
            const int input = program_.file_.nodes[std::size_t(step.node)].inputs[k];
            Shape shape = plan_->frameShapes[std::size_t(input)];
            shape[std::size_t(plan_->axis[std::size_t(input)])] = reach;
            held[k] = {Tensor::ofFloats(shape, FloatStorage(std::size_t(elementCount(shape)), 0.0f)), -reach};
        }
        held_.push_back(std::move(held));
    }
}

Tensor GraphStream::push(const Tensor& frames) {
    if (ended_) throw ModelError(QStringLiteral("the stream has ended"));
    const Shape& declared = program_.file_.inputs[0].shape;
    const int axis = plan_->axis[std::size_t(plan_->input)];
    bool fits = frames.dtype == DType::float32 && frames.shape.size() == declared.size() && frames.shape[0] == 1;
    for (std::size_t d = 1; fits && d < declared.size(); ++d) fits = int(d) == axis || frames.shape[d] == declared[d];
    if (!fits) throw ModelError(QStringLiteral("the stream's frames do not have the input's shape"));
    if (frameCount(plan_->input, frames) == 0) return advance(std::nullopt, false);
    return advance(frames, false);
}

Tensor GraphStream::finish() {
    if (ended_) throw ModelError(QStringLiteral("the stream has ended"));
    ended_ = true;
    return advance(std::nullopt, true);
}

Tensor GraphStream::advance(const std::optional<Tensor>& frames, bool ending) {
    const int input = plan_->input;
    latest_[std::size_t(input)] = {frames, fed_};
    if (frames) fed_ += frameCount(input, *frames);
    for (std::size_t s = 0; s < plan_->steps.size(); ++s) runStep(s, ending);
    const Frames& out = latest_[std::size_t(plan_->target)];
    return out.values ? *out.values : noFrames(plan_->target);
}

void GraphStream::runStep(std::size_t s, bool ending) {
    const StreamPlan::Step& step = plan_->steps[s];
    const int n = step.node;
    const GraphNode& node = program_.file_.nodes[std::size_t(n)];
    std::vector<Frames>& held = held_[s];

    // The outputs the inputs' frames fix now: at the end, all of them, the edge standing for the rest.
    const std::int64_t from = next_[std::size_t(n)];
    std::int64_t to = fed_;
    std::vector<std::int64_t> ends(node.inputs.size(), 0);
    for (std::size_t k = 0; k < node.inputs.size(); ++k) {
        if (step.reach[k] < 0) continue;
        const Frames& latest = latest_[std::size_t(node.inputs[k])];
        ends[k] = latest.first + (latest.values ? frameCount(node.inputs[k], *latest.values) : 0);
        if (!ending) to = std::min(to, ends[k] - step.reach[k]);
    }

    latest_[std::size_t(n)] = {std::nullopt, from};
    if (to > from) {
        std::vector<std::optional<Tensor>> cut(node.inputs.size());
        for (std::size_t k = 0; k < node.inputs.size(); ++k) {
            const std::int64_t reach = step.reach[k];
            if (reach < 0) continue;
            // An input read twice (a residual connection) is cut once, and the narrower cut shares the wider.
            for (std::size_t j = 0; j < k && !cut[k]; ++j)
                if (cut[j] && node.inputs[j] == node.inputs[k] && step.reach[j] >= reach)
                    cut[k] = view(node.inputs[k], *cut[j], step.reach[j] - reach, to - from + 2 * reach);
            if (!cut[k]) cut[k] = between(node.inputs[k], held[k], latest_[std::size_t(node.inputs[k])], from - reach, to + reach);
        }
        std::vector<const Tensor*> inputs;
        for (std::size_t k = 0; k < node.inputs.size(); ++k)
            inputs.push_back(cut[k] ? &*cut[k] : &*program_.constants_[std::size_t(node.inputs[k])]);
        Tensor out = program_.runKernel(n, step.unpadded ? *step.unpadded : node, inputs, plan_->headroom[std::size_t(n)]);
        if (out.shape.size() != plan_->frameShapes[std::size_t(n)].size() || frameCount(n, out) != to - from)
            throw ModelError(QStringLiteral("node \"%1\" (%2): the stream's frames do not add up").arg(node.name, node.op));
        latest_[std::size_t(n)] = {std::move(out), from};
        next_[std::size_t(n)] = to;
    }

    // What each input is read for again with the next frames.
    for (std::size_t k = 0; k < node.inputs.size(); ++k) {
        if (step.reach[k] < 0) continue;
        const std::int64_t first = next_[std::size_t(n)] - step.reach[k];
        const int input = node.inputs[k];
        held[k] = first < ends[k] ? Frames{between(input, held[k], latest_[std::size_t(input)], first, ends[k]), first}
                                  : Frames{std::nullopt, ends[k]};
    }
    for (const int released : step.releases) {
        Frames& frames = latest_[std::size_t(released)];
        if (frames.values) frames = {std::nullopt, frames.first + frameCount(released, *frames.values)};
    }
}

// count frames of a node's value, skip frames in: they share its storage.
Tensor GraphStream::view(int node, const Tensor& value, std::int64_t skip, std::int64_t count) const {
    Tensor part = value;
    part.shape[std::size_t(plan_->axis[std::size_t(node)])] = count;
    part.offset += skip * elementCount(plan_->frameShapes[std::size_t(node)]);
    return part;
}

std::int64_t GraphStream::frameCount(int node, const Tensor& t) const {
    return t.shape[std::size_t(plan_->axis[std::size_t(node)])];
}

Tensor GraphStream::noFrames(int node) const {
    Shape shape = plan_->frameShapes[std::size_t(node)];
    shape[std::size_t(plan_->axis[std::size_t(node)])] = 0;
    return Tensor::ofFloats(shape, FloatStorage());
}

// Frames [from, to) of a node's value from what is held of it and what it gave last (which follows on),
// shared where they lie in one of them, the edge's zeros past the last frame fed.
Tensor GraphStream::between(int node, const Frames& held, const Frames& latest, std::int64_t from, std::int64_t to) const {
    const int axis = plan_->axis[std::size_t(node)];
    const std::int64_t size = elementCount(plan_->frameShapes[std::size_t(node)]);
    for (const Frames* part : {&latest, &held})
        if (part->values && from >= part->first && to <= part->first + frameCount(node, *part->values))
            return view(node, *part->values, from - part->first, to - from);
    const std::int64_t coveredFrom = held.values ? held.first : latest.first;
    const std::int64_t coveredTo = latest.first + (latest.values ? frameCount(node, *latest.values) : 0);
    if (from < coveredFrom || (to > coveredTo && coveredTo < fed_))
        throw ModelError(QStringLiteral("node \"%1\": the stream lost frames").arg(program_.file_.nodes[std::size_t(node)].name));
    // The held frames go into the room the maker left before the new ones. Every reader that puts frames
    // there puts the same, and none is read before it is written.
    if (latest.values && to <= coveredTo && from < latest.first && (latest.first - from) * size <= latest.values->offset) {
        float* start = const_cast<float*>(latest.values->f()) - (latest.first - from) * size;
        std::memcpy(start, held.values->f() + (from - held.first) * size, std::size_t((latest.first - from) * size) * sizeof(float));
        return view(node, *latest.values, from - latest.first, to - from);
    }
    Shape shape = plan_->frameShapes[std::size_t(node)];
    shape[std::size_t(axis)] = to - from;
    FloatStorage values = floatBuffer(std::size_t((to - from) * size));
    const auto copy = [&](const Frames& part) {
        if (!part.values) return;
        const std::int64_t first = std::max(from, part.first);
        const std::int64_t last = std::min(to, part.first + frameCount(node, *part.values));
        if (first < last)
            std::memcpy(values.data() + (first - from) * size, part.values->f() + (first - part.first) * size,
                        std::size_t((last - first) * size) * sizeof(float));
    };
    copy(held);
    copy(latest);
    if (to > coveredTo) std::fill(values.begin() + std::max<std::int64_t>(coveredTo - from, 0) * size, values.end(), 0.0f);
    return Tensor::ofFloats(shape, std::move(values));
}

}  // namespace kiv::ml
