#!/usr/bin/python3
"""Writes two tiny recognition models and their configurations for the tests.

    /usr/bin/python3 modelos.py PASTA [--nome-det NOME] [--nome-rec NOME]

PASTA/det/{inference.onnx,inference.yml}: opset 14, x [N,3,H,W] -> [N,1,H,W],
  the probability that a pixel is dark, with dark areas closed over 15 px gaps.
PASTA/rec/{inference.onnx,inference.yml}: opset 11, x [N,3,48,W] -> [N,W/4,4],
  per four columns "I" where a column holds a dark pixel, else the blank;
  the dictionary is I and x (the space follows).
"""
import sys
from pathlib import Path

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper


def const(nome, valor):
    return numpy_helper.from_array(np.array(valor, dtype=np.float32), nome)


def deteccao():
    # Pixels normalised with the ImageNet mean/std: white is about +2, black about -2.
    nos = [
        helper.make_node("ReduceMean", ["x"], ["m"], axes=[1], keepdims=1),
        helper.make_node("Neg", ["m"], ["escuro"]),
        helper.make_node("MaxPool", ["escuro"], ["fechado"], kernel_shape=[15, 15], pads=[7, 7, 7, 7], strides=[1, 1]),
        helper.make_node("Mul", ["fechado", "k"], ["z"]),
        helper.make_node("Sigmoid", ["z"], ["y"]),
    ]
    g = helper.make_graph(
        nos, "det",
        [helper.make_tensor_value_info("x", TensorProto.FLOAT, ["N", 3, "H", "W"])],
        [helper.make_tensor_value_info("y", TensorProto.FLOAT, ["N", 1, "H", "W"])],
        [const("k", 6.0)],
    )
    return helper.make_model(g, opset_imports=[helper.make_opsetid("", 14)], ir_version=7)


def reconhecimento():
    # Pixels in -1..1: a column's darkest pixel, as darkness 0..1 (padding, 0, is 0.5).
    nos = [
        helper.make_node("ReduceMin", ["x"], ["m"], axes=[1, 2], keepdims=1),  # [N,1,1,W]
        helper.make_node("Sub", ["um", "m"], ["d2"]),
        helper.make_node("Mul", ["d2", "meio"], ["d"]),
        helper.make_node("AveragePool", ["d"], ["p"], kernel_shape=[1, 4], strides=[1, 4]),  # [N,1,1,T]
        helper.make_node("Squeeze", ["p"], ["s"], axes=[1, 2]),  # [N,T]
        helper.make_node("Unsqueeze", ["s"], ["u"], axes=[2]),  # [N,T,1]
        helper.make_node("Sub", ["u", "limiar"], ["c"]),
        helper.make_node("Mul", ["c", "ganho"], ["eI"]),  # logit of "I"
        helper.make_node("Neg", ["eI"], ["eB"]),  # logit of the blank
        helper.make_node("Mul", ["u", "zero"], ["z0"]),
        helper.make_node("Sub", ["z0", "dez"], ["eX"]),  # "x" and the space never win
        helper.make_node("Concat", ["eB", "eI", "eX", "eX"], ["l"], axis=2),
        helper.make_node("Softmax", ["l"], ["y"], axis=2),
    ]
    g = helper.make_graph(
        nos, "rec",
        [helper.make_tensor_value_info("x", TensorProto.FLOAT, ["N", 3, 48, "W"])],
        [helper.make_tensor_value_info("y", TensorProto.FLOAT, ["N", "T", 4])],
        [const("um", 1.0), const("meio", 0.5), const("limiar", 0.75), const("ganho", 20.0), const("zero", 0.0),
         const("dez", 10.0)],
    )
    return helper.make_model(g, opset_imports=[helper.make_opsetid("", 11)], ir_version=6)


DET_YML = """Global:
  model_name: {nome}
PreProcess:
  transform_ops:
  - DecodeImage:
      channel_first: false
      img_mode: BGR
  - DetResizeForTest: null
  - NormalizeImage:
      mean: [0.485, 0.456, 0.406]
      order: hwc
      scale: 1./255.
      std: [0.229, 0.224, 0.225]
  - ToCHWImage: null
  - KeepKeys:
      keep_keys: [image, shape]
PostProcess:
  name: DBPostProcess
  thresh: 0.2
  box_thresh: 0.45
  max_candidates: 3000
  unclip_ratio: 1.4
"""

REC_YML = """Global:
  model_name: {nome}
PreProcess:
  transform_ops:
  - DecodeImage:
      channel_first: false
      img_mode: BGR
  - RecResizeImg:
      image_shape: [3, 48, 320]
  - KeepKeys:
      keep_keys: [image]
PostProcess:
  name: CTCLabelDecode
  character_dict:
  - I
  - x
"""


def main():
    pasta = Path(sys.argv[1])
    nomes = {"det": "PP-OCRv4_mobile_det", "rec": "PP-OCRv4_mobile_rec"}
    args = sys.argv[2:]
    for i in range(0, len(args) - 1, 2):
        nomes[args[i].removeprefix("--nome-")] = args[i + 1]
    for tipo, modelo, yml in (("det", deteccao(), DET_YML), ("rec", reconhecimento(), REC_YML)):
        onnx.checker.check_model(modelo)
        d = pasta / tipo
        d.mkdir(parents=True, exist_ok=True)
        onnx.save(modelo, str(d / "inference.onnx"))
        (d / "inference.yml").write_text(yml.format(nome=nomes[tipo]), encoding="utf-8")


if __name__ == "__main__":
    main()
