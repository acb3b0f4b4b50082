#!/usr/bin/env python3
"""Prints ours/oneDNN GFLOP/s per layer and the geometric means per kind from the JSON output
of bench_kernels_conv (--benchmark_out=FILE --benchmark_out_format=json). Layers where oneDNN
fell back to its GEMM path ("gemm" in its implementation name) are summed up apart from those
where it ran a tuned kernel, so a mean never mixes the two."""
import json
import math
import sys
from collections import defaultdict

runs = json.load(open(sys.argv[1]))["benchmarks"]
rate = {}
impl = {}
for b in runs:
    if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
        continue
    name = b["run_name"] if "run_name" in b else b["name"]
    who, key = name.split("/", 1)
    rate[(who, key)] = b["GFLOPS"] / 1e9 if b["GFLOPS"] > 1e6 else b["GFLOPS"]
    if who == "onednn":
        impl[key] = b.get("label", "")
by_kind = defaultdict(list)
print(f"{'layer':70s} {'ours':>7s} {'onednn':>7s} {'ratio':>6s}  impl")
for (who, key), v in sorted(rate.items()):
    if who != "ours" or ("onednn", key) not in rate:
        continue
    o = rate[("onednn", key)]
    r = v / o
    kind = key.split("/")[2]
    family = "gemm-fallback" if "gemm" in impl.get(key, "") else "tuned"
    by_kind[(family, kind)].append(r)
    by_kind[(family, "all")].append(r)
    print(f"{key:70s} {v:7.2f} {o:7.2f} {r:6.2f}  {impl.get(key, '')}")
print()
for (family, kind), rs in sorted(by_kind.items()):
    g = math.exp(sum(math.log(x) for x in rs) / len(rs))
    print(f"oneDNN {family:13s} {kind:6s} layers {len(rs):3d}  geomean ratio {g:5.2f}"
          f"  min {min(rs):5.2f}  max {max(rs):5.2f}")
