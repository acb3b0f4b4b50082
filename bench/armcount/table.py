#!/usr/bin/env python3
"""Table of the harness runs: per work, the project's executed instructions against each peer's.

A .count file holds the plugin's marker lines "id total simd vfp" (and "hot addr insns simd"
lines with --where). A call's count is its closing marker minus its opening marker, less the
empty region's difference; the repeated calls must agree (a '~' marks a mismatch)."""
import os
import subprocess
import sys

runs, where = sys.argv[1], sys.argv[2] == "1"


def read_count(name):
    path = os.path.join(runs, name + ".count")
    if not os.path.exists(path):
        return None
    marks, hot = {}, []
    for line in open(path):
        f = line.split()
        if not f or f[0] == "end":
            continue
        if f[0] == "hot":
            hot.append((int(f[1], 16), int(f[2]), f[3]))
        else:
            marks[int(f[0])] = [int(x) for x in f[1:4]]
    if 1 not in marks or 2 not in marks:
        return None
    empty = [b - a for a, b in zip(marks[1], marks[2])]
    calls, r = [], 0
    while 10 + 2 * r in marks and 11 + 2 * r in marks:
        calls.append(tuple(b - a - e for a, b, e in zip(marks[10 + 2 * r], marks[11 + 2 * r], empty)))
        r += 1
    if not calls:
        return None
    return {"n": calls[-1], "stable": len(set(calls)) == 1, "hot": hot}


cases = []
for line in open(os.path.join(runs, "cases.tsv")):
    name, work, who, outputs = line.rstrip("\n").split("\t")
    cases.append((name, work, who, int(outputs)))
counts = {name: read_count(name) for name, _, _, _ in cases}

works = []
for _, work, _, _ in cases:
    if work not in works:
        works.append(work)


def pct(part, total):
    return "%.0f%%" % (100.0 * part / total) if total else "-"


header = ["work", "peer", "project insns", "peer insns", "project/peer", "proj/out", "peer/out",
          "proj SIMD", "peer SIMD"]
rows, summary = [], []
for work in works:
    proj = [c for c in cases if c[1] == work and c[2] == "project"]
    peers = [c for c in cases if c[1] == work and not c[2].startswith("project")]
    if not proj:
        continue
    pname, _, _, outs = proj[0]
    pc = counts.get(pname)
    best = None
    for name, _, who, pouts in peers:
        cc = counts.get(name)
        if pc is None and cc is None:
            continue
        if pc is None or cc is None:
            rows.append([work, who, "?" if pc is None else "{:,}".format(pc["n"][0]),
                         "?" if cc is None else "{:,}".format(cc["n"][0]), "not run", "", "", "", ""])
            continue
        flag = "" if pc["stable"] and cc["stable"] else "~"
        p, q = pc["n"], cc["n"]
        ratio = p[0] / q[0]
        best = ratio if best is None else max(best, ratio)
        rows.append([work, who, "{:,}".format(p[0]) + flag, "{:,}".format(q[0]) + flag,
                     "%.2f" % ratio, "%.1f" % (p[0] / outs), "%.1f" % (q[0] / pouts),
                     pct(p[1], p[0]), pct(q[1], q[0])])
    if best is not None:
        summary.append((work, best))

widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
print("Executed ARM instructions per call (qemu-arm, counting plugin; exact; marker overhead removed)")
print("project/peer below 1: the project executes fewer; /out: per output pixel or output float;")
print("SIMD: share of Advanced SIMD instructions")
print()
print("| " + " | ".join(h.ljust(widths[i]) for i, h in enumerate(header)) + " |")
print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
for r in rows:
    print("| " + " | ".join(str(x).ljust(widths[i]) for i, x in enumerate(r)) + " |")
# The project's other entries on the same work ("project layer": the engine's layer forward),
# against the project's operator call.
extra = []
for work in works:
    proj = [c for c in cases if c[1] == work and c[2] == "project"]
    if not proj:
        continue
    pc = counts.get(proj[0][0])
    for name, w, who, _ in cases:
        if w != work or not who.startswith("project "):
            continue
        cc = counts.get(name)
        if pc is None or cc is None:
            extra.append([work, who, "?" if cc is None else "{:,}".format(cc["n"][0]),
                          "?" if pc is None else "{:,}".format(pc["n"][0]), "not run", ""])
            continue
        flag = "" if pc["stable"] and cc["stable"] else "~"
        extra.append([work, who, "{:,}".format(cc["n"][0]) + flag, "{:,}".format(pc["n"][0]) + flag,
                      "{:+,}".format(cc["n"][0] - pc["n"][0]), pct(cc["n"][1], cc["n"][0])])
if extra:
    xh = ["work", "entry", "insns", "operator insns", "entry - operator", "SIMD"]
    xw = [max(len(str(r[i])) for r in extra + [xh]) for i in range(len(xh))]
    print()
    print("The project's other entries on the same work, against its operator call:")
    print()
    print("| " + " | ".join(h.ljust(xw[i]) for i, h in enumerate(xh)) + " |")
    print("|" + "|".join("-" * (w + 2) for w in xw) + "|")
    for r in extra:
        print("| " + " | ".join(str(x).ljust(xw[i]) for i, x in enumerate(r)) + " |")
print()
print("project / best peer (the peer with the fewest instructions):")
for work, best in summary:
    print("  %-48s %.2f%s" % (work, best, "" if best <= 1.0 else "  (over)"))
cmp_path = os.path.join(runs, "compare.txt")
if os.path.exists(cmp_path):
    print()
    for line in open(cmp_path):
        if line.strip():
            print(line.rstrip())

# Whole networks: the engine's forward against the peer's count from the networks' README
# (ncnn, armhf, one thread, its graph optimiser on; not run here).
NET_PEER = {
    "tiny_face_detector": (100228313, 0.59),
    "face_landmark_68": (29660156, 0.55),
    "face_recognition": (55860905, 0.62),
}
net_rows = []
for name, work, who, _ in cases:
    if not work.startswith("net ") or who != "project":
        continue
    c = counts.get(name)
    key = work.split()[1]
    peer = NET_PEER.get(key)
    algs = ""
    out = os.path.join(runs, name + ".stdout")
    if os.path.exists(out):
        for line in open(out):
            if line.startswith("algs "):
                algs = line.split()[1][8:] if len(line.split()) > 1 else ""
    if c is None:
        net_rows.append([work, "?", "", "", "", "", algs])
        continue
    n = c["n"]
    flag = "" if c["stable"] else "~"
    net_rows.append([work, "{:,}".format(n[0]) + flag, pct(n[1], n[0]),
                     "{:,}".format(peer[0]) if peer else "-",
                     "%.0f%%" % (100 * peer[1]) if peer else "-",
                     "%.2f" % (n[0] / peer[0]) if peer else "-", algs])
if net_rows:
    nh = ["network", "engine insns", "SIMD", "ncnn insns", "ncnn SIMD", "engine/ncnn",
          "convolution ids"]
    nw = [max(len(str(r[i])) for r in net_rows + [nh]) for i in range(len(nh))]
    print()
    print("Whole networks, one forward (the engine's own convolution choice, ids in layer order):")
    print()
    print("| " + " | ".join(h.ljust(nw[i]) for i, h in enumerate(nh)) + " |")
    print("|" + "|".join("-" * (w + 2) for w in nw) + "|")
    for r in net_rows:
        print("| " + " | ".join(str(x).ljust(nw[i]) for i, x in enumerate(r)) + " |")

STAGES = ["detect", "quality", "antispoof", "eye", "feature", "compare"]
chain_rows = []
tot = tot_fwd = 0
for stage in STAGES:
    c = counts.get("chain_" + stage)
    if c is None:
        continue
    f = counts.get("chain_fwd_" + stage)
    n = c["n"][0]
    fn = f["n"][0] if f else 0
    tot += n
    tot_fwd += fn
    flag = "" if c["stable"] and (f is None or f["stable"]) else "~"
    chain_rows.append([stage, "{:,}".format(n) + flag, "{:,}".format(fn), pct(fn, n),
                       pct(n - fn, n), pct(c["n"][1], n)])
if chain_rows:
    a = counts.get("chain_all")
    chain_rows.append(["sum of the stages", "{:,}".format(tot), "{:,}".format(tot_fwd),
                       pct(tot_fwd, tot), pct(tot - tot_fwd, tot), ""])
    if a:
        chain_rows.append(["chain (every stage, one call)", "{:,}".format(a["n"][0]) +
                           ("" if a["stable"] else "~"), "{:,}".format(tot_fwd),
                           pct(tot_fwd, a["n"][0]), pct(a["n"][0] - tot_fwd, a["n"][0]),
                           pct(a["n"][1], a["n"][0])])
    ch = ["stage", "insns", "forwards insns", "forwards", "glue and image", "SIMD"]
    cw = [max(len(str(r[i])) for r in chain_rows + [ch]) for i in range(len(ch))]
    print()
    print("The unlock chain by stage (640x480 NV21; forwards: the stage's compiled-in networks "
          "alone):")
    print()
    print("| " + " | ".join(h.ljust(cw[i]) for i, h in enumerate(ch)) + " |")
    print("|" + "|".join("-" * (w + 2) for w in cw) + "|")
    for r in chain_rows:
        print("| " + " | ".join(str(x).ljust(cw[i]) for i, x in enumerate(r)) + " |")

if where:
    def mappings(name):
        out = []
        for line in open(os.path.join(runs, name + ".stdout")):
            if line.startswith("map "):
                f = line.split()
                lo, hi = (int(x, 16) for x in f[1].split("-"))
                out.append((lo, hi, int(f[3], 16), f[-1]))
        return out

    def place(addr, maps):
        for lo, hi, off, path in maps:
            if lo <= addr < hi:
                rel = addr - lo + off
                sym = "?"
                try:
                    r = subprocess.run(["arm-linux-gnueabihf-addr2line", "-f", "-C", "-e", path,
                                        hex(rel)], capture_output=True, text=True, timeout=30)
                    sym = r.stdout.splitlines()[0][:70]
                except Exception:
                    pass
                return "%s+0x%x %s" % (os.path.basename(path), rel, sym)
        return "?"

    for name, _, _, _ in cases:
        c = counts.get(name)
        if not c or not c["hot"]:
            continue
        maps = mappings(name)
        print()
        print("where %s (last call, %s insns)" % (name, "{:,}".format(c["n"][0])))
        for addr, n, simd in c["hot"][:8]:
            if n:
                print("   %5.1f%%  simd/block %-6s %s" % (100.0 * n / c["n"][0], simd, place(addr, maps)))

    # The hot blocks summed by function (one addr2line call per mapped file): fn -> [insns, simd].
    def by_function(name):
        c = counts.get(name)
        if not c or not c["hot"]:
            return {}
        maps = mappings(name)
        per_file = {}
        for addr, n, simd in c["hot"]:
            for lo, hi, off, path in maps:
                if lo <= addr < hi:
                    per_file.setdefault(path, []).append((addr - lo + off, n, simd))
                    break
        funcs = {}
        for path, blocks in per_file.items():
            try:
                r = subprocess.run(["arm-linux-gnueabihf-addr2line", "-f", "-C", "-e", path] +
                                   [hex(b[0]) for b in blocks], capture_output=True, text=True,
                                   timeout=120)
                lines = r.stdout.splitlines()
            except Exception:
                lines = []
            for i, (_, n, simd) in enumerate(blocks):
                fn = lines[2 * i] if 2 * i < len(lines) else "?"
                fn = fn.replace("(anonymous namespace)::", "").split("(")[0]
                fn = fn[5:] if fn.startswith("void ") else fn
                if os.path.basename(path) != "ov_armcount":
                    fn = os.path.basename(path) + ": " + fn
                fn = fn[:60]
                a, b = (int(x) for x in simd.split("/"))
                f = funcs.setdefault(fn, [0, 0.0])
                f[0] += n
                f[1] += n * a / b if b else 0
        return funcs

    # Whole networks and the chain's stages.
    for name, work, who, _ in cases:
        c = counts.get(name)
        if not (work.startswith("net ") or work.startswith("chain ")) or not c or not c["hot"]:
            continue
        funcs = by_function(name)
        print()
        print("where %s by function (hot blocks summed; %s insns)" % (name, "{:,}".format(c["n"][0])))
        for fn, (n, simd) in sorted(funcs.items(), key=lambda kv: -kv[1][0])[:10]:
            print("   %5.1f%%  SIMD %3.0f%%  %s" % (100.0 * n / c["n"][0], 100.0 * simd / n, fn))

    # The chain's glue and image steps: a stage's functions less those of its forwards alone.
    for name, work, who, _ in cases:
        stage = name[len("chain_"):] if name.startswith("chain_") else ""
        c, f = counts.get(name), counts.get("chain_fwd_" + stage)
        if not stage or stage.startswith("fwd_") or not c or not f or not c["hot"]:
            continue
        sf, ff = by_function(name), by_function("chain_fwd_" + stage)
        diff = {fn: v[0] - ff.get(fn, [0, 0])[0] for fn, v in sf.items()}
        glue = c["n"][0] - f["n"][0]
        print()
        print("where chain %s spends outside its forwards (%s insns, %s of the stage; by "
              "function, the stage's hot blocks less its forwards'):" %
              (stage, "{:,}".format(glue), pct(glue, c["n"][0])))
        for fn, n in sorted(diff.items(), key=lambda kv: -kv[1])[:10]:
            if n > 0:
                print("   %5.1f%% of the stage  %s" % (100.0 * n / c["n"][0], fn))
