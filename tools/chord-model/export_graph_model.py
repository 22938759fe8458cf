"""Writes a trained ChordNet in the TensorFlow.js graph-model format (model.json and one weight shard).

The graph uses only Transpose, ExpandDims, _FusedConv2D (BiasAdd, Relu), AddV2 and Squeeze: the
1-D convolutions become 2-D convolutions over a height of one, in NHWC layout.
"""
import base64
import json
import os

import numpy as np

SHARD = "group1-shard1of1.bin"


def _text(s):
    return {"s": base64.b64encode(s.encode()).decode()}


def _ints(values):
    return {"list": {"i": [str(v) for v in values]}}


def _shape(dims):
    return {"dim": [{"size": str(d)} for d in dims]}


class _Graph:
    def __init__(self):
        self.nodes = []
        self.weights = []
        self.data = []

    def const(self, name, array):
        array = np.ascontiguousarray(array)
        dtype = "int32" if array.dtype.kind == "i" else "float32"
        array = array.astype(np.int32 if dtype == "int32" else np.float32)
        tf_type = "DT_INT32" if dtype == "int32" else "DT_FLOAT"
        self.nodes.append({"name": name, "op": "Const",
                           "attr": {"dtype": {"type": tf_type},
                                    "value": {"tensor": {"dtype": tf_type, "tensorShape": _shape(array.shape)}}}})
        self.weights.append({"name": name, "shape": list(array.shape), "dtype": dtype})
        self.data.append(array.astype("<" + array.dtype.str[1:]).tobytes())
        return name

    def node(self, name, op, inputs, attr):
        self.nodes.append({"name": name, "op": op, "input": inputs, "attr": attr})
        return name

    def conv(self, name, x, conv, dilation, relu):
        # PyTorch [out, in, k] -> HWIO [1, k, in, out].
        w = conv.weight.detach().numpy().transpose(2, 1, 0)[None]
        b = conv.bias.detach().numpy()
        wn = self.const(name + "/weights", w)
        bn = self.const(name + "/bias", b)
        fused = ["BiasAdd", "Relu"] if relu else ["BiasAdd"]
        return self.node(name, "_FusedConv2D", [x, wn, bn], {
            "T": {"type": "DT_FLOAT"},
            "padding": _text("SAME"),
            "strides": _ints([1, 1, 1, 1]),
            "dilations": _ints([1, 1, dilation, 1]),
            "data_format": _text("NHWC"),
            "fused_ops": {"list": {"s": [base64.b64encode(f.encode()).decode() for f in fused]}},
            "num_args": {"i": "1"},
            "epsilon": {"f": 0.0},
        })


def export(model, folder):
    """The model's graph: spectrum [1, 84, frames] -> chords [1, frames, 84]."""
    g = _Graph()
    g.node("spectrum", "Placeholder", [], {"shape": {"shape": _shape([1, 84, -1])}, "dtype": {"type": "DT_FLOAT"}})
    perm = g.const("net/perm", np.array([0, 2, 1], dtype=np.int32))
    x = g.node("net/transpose", "Transpose", ["spectrum", perm], {"T": {"type": "DT_FLOAT"}, "Tperm": {"type": "DT_INT32"}})
    axis = g.const("net/axis", np.array(1, dtype=np.int32))
    x = g.node("net/expand", "ExpandDims", [x, axis], {"T": {"type": "DT_FLOAT"}, "Tdim": {"type": "DT_INT32"}})
    h = g.conv("net/input", x, model.input, 1, True)
    for i, (block, d) in enumerate(zip(model.blocks, model.dilations)):
        c = g.conv(f"net/block{i}", h, block, d, True)
        h = g.node(f"net/residual{i}", "AddV2", [h, c], {"T": {"type": "DT_FLOAT"}})
    y = g.conv("net/output", h, model.output, 1, False)
    g.node("chords", "Squeeze", [y], {"T": {"type": "DT_FLOAT"}, "squeeze_dims": _ints([1])})

    os.makedirs(folder, exist_ok=True)
    document = {
        "format": "graph-model",
        "generatedBy": "tools/chord-model",
        "convertedBy": "tools/chord-model/export_graph_model.py",
        "signature": {
            "inputs": {"spectrum": {"name": "spectrum:0", "dtype": "DT_FLOAT", "tensorShape": _shape([1, 84, -1])}},
            "outputs": {"chords": {"name": "chords:0", "dtype": "DT_FLOAT", "tensorShape": _shape([1, -1, 84])}},
        },
        "modelTopology": {"node": g.nodes, "library": {}, "versions": {}},
        "weightsManifest": [{"paths": [SHARD], "weights": g.weights}],
    }
    with open(os.path.join(folder, "model.json"), "w") as f:
        json.dump(document, f, indent=1)
        f.write("\n")
    with open(os.path.join(folder, SHARD), "wb") as f:
        f.write(b"".join(g.data))
