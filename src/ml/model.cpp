/*
 * Carries named arrays into a graph program and its results back out. A prediction walks the
 * program's declared inputs in order, checks each array's rank and sizes, copies it into a dense
 * float tensor, runs the program for the chosen output nodes and pairs the results with their
 * names by position. A stream makes the same conversions piece by piece, after the program has
 * given a plan for the output. The model owns the program, and the prediction and stream calls are
 * const.
 */
#include "ml/model.h"

#include "ml/graph_program.h"
#include "ml/graph_stream.h"
#include "ml/model_error.h"

#include <QDir>

namespace kiv::ml {
namespace {

QString shapeText(const std::vector<std::int64_t>& shape) {
    QStringList dims;
    for (const std::int64_t d : shape) dims.append(QString::number(d));
    return "[" + dims.join(", ") + "]";
}

// The input as a float32 tensor in row-major order, whatever the array's type and strides.
Tensor tensorOf(const MultiArray& array) {
    const auto& shape = array.shape();
    const std::int64_t count = array.count();
    FloatStorage values = floatBuffer(static_cast<std::size_t>(count));  // every element is written below
    const Shape contiguous = rowMajorStrides(shape);
    // A straight copy is right only when storage order is tensor order. Shape [2, 3] with strides
    // [4, 1] has an unused element after its first row, which the copy would take for data, so it
    // goes through the loop below.
    if (array.float32Data() && array.strides() == contiguous) {
        std::copy_n(array.float32Data(), count, values.begin());
        return Tensor::ofFloats(shape, std::move(values));
    }
    // Counts like an odometer, last dimension fastest: for shape [2, 3] the index runs [0, 0], [0,
    // 1], [0, 2], then the last place wraps to 0 and carries, giving [1, 0]. An empty shape has
    // count 1 and reads its one element at the empty index.
    std::vector<std::int64_t> index(shape.size(), 0);
    for (std::int64_t n = 0; n < count; ++n) {
        values[std::size_t(n)] = float(array.value(index));
        for (std::size_t d = shape.size(); d-- > 0;) {
            if (++index[d] < shape[d]) break;
            index[d] = 0;
        }
    }
    return Tensor::ofFloats(shape, std::move(values));
}

// Only int32 keeps its type; any other tensor is read through its floats. The array can start
// uninitialised because its row-major storage holds exactly count() elements, and the copy writes
// them all.
MultiArray multiArrayOf(const Tensor& tensor) {
    if (tensor.dtype == DType::int32) {
        MultiArray array(tensor.shape, MultiArrayDataType::int32, MultiArray::Uninitialised{});
        std::copy_n(tensor.i(), tensor.count(), array.int32Data());
        return array;
    }
    MultiArray array(tensor.shape, MultiArrayDataType::float32, MultiArray::Uninitialised{});
    std::copy_n(tensor.f(), tensor.count(), array.float32Data());
    return array;
}

}  // namespace

Model::Model(std::unique_ptr<GraphProgram> program) : program_(std::move(program)) {}
// Defined here, where GraphProgram is a complete type: the header only forward-declares it, and
// unique_ptr needs the full type to delete it.
Model::~Model() = default;

std::shared_ptr<const Model> Model::load(const QString& folder, const ModelConfiguration&) {
    if (!QDir(folder).exists()) throw ModelError(QStringLiteral("model folder %1 does not exist").arg(folder));
    // make_shared constructs the Model from outside the class, so the constructor has to stay
    // public.
    return std::make_shared<const Model>(std::make_unique<GraphProgram>(GraphModelFile::read(folder)));
}

QStringList Model::inputNames() const {
    QStringList names;
    for (const auto& input : program_->inputs()) names.append(input.name);
    return names;
}

QStringList Model::outputNames() const {
    QStringList names;
    for (const auto& output : program_->outputs()) names.append(output.name);
    return names;
}

std::vector<std::int64_t> Model::inputShape(const QString& name) const {
    for (const auto& input : program_->inputs())
        if (input.name == name) return input.shape;
    return {};
}

FeatureProvider Model::prediction(const FeatureProvider& input, const PredictionOptions& options) const {
    std::vector<Tensor> inputs;
    // Tensors are gathered in declared order because run() gets them without names. Features under
    // undeclared names are ignored.
    for (const auto& declared : program_->inputs()) {
        const FeatureValue* value = input.featureValue(declared.name);
        if (!value) throw ModelError(QStringLiteral("input \"%1\" is missing").arg(declared.name));
        const MultiArray* array = value->multiArrayValue();
        if (!array) throw ModelError(QStringLiteral("input \"%1\" is not a multi-array").arg(declared.name));
        const auto& shape = array->shape();
        // Ranks are compared first, so the loop never reads past the declared shape. A negative
        // declared size takes any size: [1, -1, 80] accepts [1, 250, 80] and refuses [1, 250, 64].
        bool fits = shape.size() == declared.shape.size();
        for (std::size_t d = 0; fits && d < shape.size(); ++d) fits = declared.shape[d] < 0 || declared.shape[d] == shape[d];
        if (!fits)
            throw ModelError(QStringLiteral("input \"%1\" has shape %2, the model takes %3")
                                 .arg(declared.name, shapeText(shape), shapeText(declared.shape)));
        inputs.push_back(tensorOf(*array));
    }
    // Both lists grow together, so names[i] belongs to targets[i]. Their order is the program's,
    // not that of the caller's list.
    std::vector<int> targets;
    QStringList names;
    for (const auto& output : program_->outputs()) {
        if (options.outputs && !options.outputs->contains(output.name)) continue;
        targets.push_back(output.node);
        names.append(output.name);
    }
    // Unknown names are caught before the run, so a misspelt output costs no computation. An empty
    // list is not the same as no list: it selects no outputs.
    if (options.outputs)
        for (const QString& wanted : *options.outputs)
            if (!names.contains(wanted)) throw ModelError(QStringLiteral("the model has no output \"%1\"").arg(wanted));

    const std::vector<Tensor> results = program_->run(inputs, targets);
    std::map<QString, FeatureValue> features;
    for (std::size_t i = 0; i < results.size(); ++i) features.emplace(names[qsizetype(i)], multiArrayOf(results[i]));
    return FeatureProvider(std::move(features));
}

std::optional<ModelStream> Model::stream(const QString& output) const {
    for (const auto& declared : program_->outputs()) {
        if (declared.name != output) continue;
        std::shared_ptr<const StreamPlan> plan = program_->streamPlan(declared.node);
        // No plan means the output exists but cannot be streamed, which callers can answer with a
        // whole prediction; an unknown name throws instead.
        if (!plan) return std::nullopt;
        return ModelStream(std::make_unique<GraphStream>(*program_, std::move(plan)));
    }
    throw ModelError(QStringLiteral("the model has no output \"%1\"").arg(output));
}

ModelStream::ModelStream(std::unique_ptr<GraphStream> stream) : stream_(std::move(stream)) {}
// A moved-from stream holds a null pointer, so push() and finish() must not be called on it until
// another stream is assigned to it.
ModelStream::ModelStream(ModelStream&&) noexcept = default;
ModelStream& ModelStream::operator=(ModelStream&&) noexcept = default;
ModelStream::~ModelStream() = default;

MultiArray ModelStream::push(const MultiArray& frames) { return multiArrayOf(stream_->push(tensorOf(frames))); }

MultiArray ModelStream::finish() { return multiArrayOf(stream_->finish()); }

}  // namespace kiv::ml
