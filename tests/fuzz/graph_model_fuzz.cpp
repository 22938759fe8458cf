// A graph model's files: the input's first part (up to a NUL) is model.json, the rest its weight shard.
// Any files read into a model or give the model's load error.
#include "fuzz_support.h"
#include "ml/graph_model_file.h"
#include "ml/model_error.h"

#include <QFileInfo>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kiv;
    const QByteArray input = fuzz::bytesOf(data, size);
    const qsizetype cut = input.indexOf('\0');
    const QString json = fuzz::scratchFile("model.json", cut < 0 ? input : input.left(cut));
    fuzz::scratchFile("group1-shard1of1.bin", cut < 0 ? QByteArray() : input.mid(cut + 1));
    try {
        (void)ml::GraphModelFile::read(QFileInfo(json).absolutePath());
    } catch (const ml::ModelError&) {
    }
    return 0;
}
