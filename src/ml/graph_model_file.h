#pragma once

#include "ml/graph_node.h"

#include <QString>

#include <vector>

namespace kiv::ml {

// A graph model as stored on disk: model.json (the node list and the weights manifest) and the weight
// shards beside it, read into nodes with their constants attached.
struct GraphModelFile {
    struct Feature {
        QString name;  // feature name: the node's name
        int node = -1;
        Shape shape;   // -1 where any size goes (input only)
    };

    std::vector<GraphNode> nodes;
    std::vector<Feature> inputs;
    std::vector<Feature> outputs;

    // Throws ModelError naming the file, the weight or the node that is missing, short or does not fit.
    static GraphModelFile read(const QString& folder);
};

}  // namespace kiv::ml
