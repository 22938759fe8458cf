"""Writes a trained PitchNet or ChordNet in the TensorFlow.js graph-model format (model.json and one
weight shard).

The graph uses only Transpose, ExpandDims, Reshape, _FusedConv2D (BiasAdd, Relu), AddV2 and Squeeze,
in NHWC layout; ChordNet's 1-D convolutions become 2-D convolutions over a height of one.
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

    def conv(self, name, x, conv, dilation, relu, padding="SAME"):
        """A 1-D convolution over time, or a 2-D one over [time, pitch] (dilated over time)."""
        w = conv.weight.detach().numpy()
        # PyTorch [out, in, k] or [out, in, kh, kw] -> HWIO [1, k, in, out] or [kh, kw, in, out].
        w = w.transpose(2, 1, 0)[None] if w.ndim == 3 else w.transpose(2, 3, 1, 0)
        dilations = [1, 1, dilation, 1] if conv.weight.dim() == 3 else [1, dilation, 1, 1]
        b = conv.bias.detach().numpy()
        wn = self.const(name + "/weights", w)
        bn = self.const(name + "/bias", b)
        fused = ["BiasAdd", "Relu"] if relu else ["BiasAdd"]
        return self.node(name, "_FusedConv2D", [x, wn, bn], {
            "T": {"type": "DT_FLOAT"},
            "padding": _text(padding),
            "strides": _ints([1, 1, 1, 1]),
            "dilations": _ints(dilations),
            "data_format": _text("NHWC"),
            "fused_ops": {"list": {"s": [base64.b64encode(f.encode()).decode() for f in fused]}},
            "num_args": {"i": "1"},
            "epsilon": {"f": 0.0},
        })


def _layout(g, name, op, x, values):
    """A Transpose or Reshape by constant int32 values."""
    arg = g.const(name + "/values", np.array(values, dtype=np.int32))
    attr = {"T": {"type": "DT_FLOAT"}, "Tperm" if op == "Transpose" else "Tshape": {"type": "DT_INT32"}}
    return g.node(name, op, [x, arg], attr)


def _pitch_graph(g, model):
    """PitchNet in NHWC: [1, frames, 84, 1] through the front end, the seven octaves of each pitch
    class side by side as channels, convolutions over time, seven qualities per root."""
    f = model.front_channels
    x = _layout(g, "net/transpose", "Transpose", "spectrum", [0, 2, 1])
    axis = g.const("net/axis", np.array(3, dtype=np.int32))
    x = g.node("net/expand", "ExpandDims", [x, axis], {"T": {"type": "DT_FLOAT"}, "Tdim": {"type": "DT_INT32"}})
    h = g.conv("net/front", x, model.front, 1, True)
    h = g.conv("net/mix", h, model.mix, 1, True)
    h = _layout(g, "net/octaves", "Reshape", h, [-1, 7, 12, f])
    h = _layout(g, "net/classes", "Transpose", h, [0, 2, 1, 3])
    h = _layout(g, "net/folded", "Reshape", h, [1, -1, 12, 7 * f])
    h = g.conv("net/fold", h, model.fold, 1, True)
    for i, (block, d) in enumerate(zip(model.blocks, model.dilations)):
        c = g.conv(f"net/block{i}", h, block, d, True)
        h = g.node(f"net/residual{i}", "AddV2", [h, c], {"T": {"type": "DT_FLOAT"}})
        if i in model.across_after:
            k = model.across_after.index(i)
            pitch_axis = g.const(f"net/twice{k}/axis", np.array(2, dtype=np.int32))
            twice = g.node(f"net/twice{k}", "ConcatV2", [h, h, pitch_axis],
                           {"T": {"type": "DT_FLOAT"}, "N": {"i": "2"}, "Tidx": {"type": "DT_INT32"}})
            a = g.conv(f"net/across{k}", twice, model.across[k], 1, True, padding="VALID")
            a = g.conv(f"net/across_back{k}", a, model.across_back[k], 1, False)
            h = g.node(f"net/across_residual{k}", "AddV2", [h, a], {"T": {"type": "DT_FLOAT"}})
    y = g.conv("net/output", h, model.output, 1, False)
    y = _layout(g, "net/qualities", "Transpose", y, [0, 1, 3, 2])
    _layout(g, "chords", "Reshape", y, [1, -1, 84])


def export(model, folder):
    """The model's graph: spectrum [1, 84, frames] -> chords [1, frames, 84]."""
    g = _Graph()
    g.node("spectrum", "Placeholder", [], {"shape": {"shape": _shape([1, 84, -1])}, "dtype": {"type": "DT_FLOAT"}})
    if hasattr(model, "front"):
        _pitch_graph(g, model)
    else:
        _time_graph(g, model)
    _write(g, folder)


def _time_graph(g, model):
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


def _write(g, folder):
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


def load_weights(model, folder):
    """Reads back into `model` the weights an earlier export of the same network wrote."""
    import torch

    with open(os.path.join(folder, "model.json")) as f:
        document = json.load(f)
    with open(os.path.join(folder, SHARD), "rb") as f:
        data = f.read()
    arrays, offset = {}, 0
    for weight in document["weightsManifest"][0]["weights"]:
        dtype = np.int32 if weight["dtype"] == "int32" else np.float32
        count = int(np.prod(weight["shape"], dtype=np.int64))
        arrays[weight["name"]] = np.frombuffer(data, dtype=dtype, count=count, offset=offset).reshape(weight["shape"])
        offset += 4 * count
    convs = {"net/output": model.output, **{f"net/block{i}": b for i, b in enumerate(model.blocks)}}
    if hasattr(model, "front"):
        convs |= {"net/front": model.front, "net/mix": model.mix, "net/fold": model.fold}
        # An export made before the cross-pitch blocks existed leaves them as they start: adding nothing.
        for k in range(len(model.across_after)):
            if f"net/across{k}/weights" in arrays:
                convs |= {f"net/across{k}": model.across[k], f"net/across_back{k}": model.across_back[k]}
    else:
        convs["net/input"] = model.input
    for name, conv in convs.items():
        w = arrays[name + "/weights"]
        # HWIO back to PyTorch's [out, in, k] or [out, in, kh, kw].
        w = w[0].transpose(2, 1, 0) if conv.weight.dim() == 3 else w.transpose(3, 2, 0, 1)
        with torch.no_grad():
            conv.weight.copy_(torch.from_numpy(np.ascontiguousarray(w)))
            conv.bias.copy_(torch.from_numpy(arrays[name + "/bias"].copy()))
