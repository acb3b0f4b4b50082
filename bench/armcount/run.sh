#!/usr/bin/env bash
# Executed ARM instructions of the project's kernels on the face networks' and the unlock
# chain's work, against NEON peers, under qemu-arm with the shared armcount tool's plugin.
#
#   bench/armcount/run.sh BUILD_DIR [--where] [--filter REGEX] [--setup]
#
# The first run (or --setup) runs the shared tool's own run.sh into BUILD_DIR: it installs the
# armhf packages, builds the plugin, the project's armhf libraries and a NEON build of libyuv,
# and prints the shared table (kept in BUILD_DIR/shared_table.txt). Later runs rebuild the
# project's libraries incrementally and run only this harness. ARMCOUNT_TOOL: the shared tool's
# folder (default: shared/tools/armcount beside the tree or beside one of its parents).
# ARMCOUNT_NETWORKS: the folder of the described networks of the "net" rows (default: the
# networks folder beside the tool's); ARMCOUNT_CONV_ALGS_<network> pins its convolution ids.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
# The shared tool: ARMCOUNT_TOOL, else shared/tools/armcount beside the tree or a parent of it.
tool=${ARMCOUNT_TOOL:-}
if [ -z "$tool" ]; then
  d=$src
  while [ "$d" != / ] && [ ! -x "$d/../shared/tools/armcount/run.sh" ]; do d=$(dirname "$d"); done
  tool=$d/../shared/tools/armcount
fi
if [ ! -x "$tool/run.sh" ]; then
  echo "run.sh: the shared armcount tool was not found; set ARMCOUNT_TOOL" >&2
  exit 2
fi
if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [--where] [--filter REGEX] [--setup]" >&2
  exit 2
fi
mkdir -p "$1"
build=$(cd "$1" && pwd)
shift
where=0 filter="" setup=0
while [ $# -gt 0 ]; do
  case "$1" in
    --where) where=1 ;;
    --filter) filter=$2; shift ;;
    --setup) setup=1 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
jobs=${ARMCOUNT_JOBS:-$(nproc)}
ARMCOUNT_NETWORKS=${ARMCOUNT_NETWORKS:-$(cd "$tool/../.." && pwd)/networks}
export ARMCOUNT_NETWORKS

if [ "$setup" = 1 ] || [ ! -f "$build/armcount.so" ] || [ ! -f "$build/yuvneon/libyuv_neon.a" ]; then
  "$tool/run.sh" "$src" "$build" >"$build/shared_table.txt"
  cat "$build/shared_table.txt"
fi
cmake --build "$build/proj" -j "$jobs" >&2

ysrc=$(find "$build/yuvsrc" -maxdepth 1 -type d -name 'libyuv-*' | head -1)
a=/usr/include/arm-linux-gnueabihf
incs=()
while IFS= read -r d; do incs+=(-I"$d"); done < <(find "$src" -type d -name include \
  -not -path '*/build*' -not -path '*/tests/*' -not -path '*/.git/*' | sort)
mapfile -t libs < <(find "$build/proj" -name 'libov_*.a' -not -path '*/tests/*' \
  -not -path '*/bench/*' | sort)
# The engine's layer types and the compiled-in networks register themselves at load time.
whole=() rest=()
for l in "${libs[@]}"; do
  case "$(basename "$l")" in
    libov_nrxwrapper*.a | libov_sdk_model.a) whole+=("$l") ;;
    *) rest+=("$l") ;;
  esac
done
objs=()
for f in "$here"/*.cpp; do
  o="$build/ovh/$(basename "$f" .cpp).o"
  mkdir -p "$build/ovh"
  objs+=("$o")
  arm-linux-gnueabihf-g++ -O2 -g -DNDEBUG -march=armv7-a -mfpu=neon -mfloat-abi=hard \
    -ffp-contract=off -std=c++17 "${incs[@]}" -I"$src/nrxwrapper/src" -I"$src/sdk_model/src" -I"$src/tools/packwriter" \
    -I"$src/tools/unlock/demo" \
    -I"$ysrc/include" -I$a \
    -c "$f" -o "$o" &
done
wait
arm-linux-gnueabihf-g++ -o "$build/ov_armcount" "${objs[@]}" -Wl,--whole-archive "${whole[@]}" \
  -Wl,--no-whole-archive -Wl,--start-group "${rest[@]}" -Wl,--end-group \
  "$build/yuvneon/libyuv_neon.a" -larm_compute -larm_compute_core -l:libXNNPACK.so.0 \
  -lprotobuf-lite -lspdlog -lfmt -lzip -lz -lsvm -lpthread

runs="$build/ovruns"
rm -rf "$runs" && mkdir -p "$runs"
qemu-arm "$build/ov_armcount" list >"$runs/cases.tsv"
hot=0
[ "$where" = 1 ] && hot=12
export build runs hot
cut -f1 "$runs/cases.tsv" | { if [ -n "$filter" ]; then grep -E -- "$filter" || true; else cat; fi; } |
  xargs -P "$jobs" -I{} sh -c '
    plug="$build/armcount.so,out=$runs/$1.count"
    # Whole networks and the chain: enough blocks to sum the hot ones by function.
    h=$hot; case "$1" in net_* | chain_*) [ "$h" -gt 0 ] && h=400 ;; esac
    [ "$h" -gt 0 ] && plug="$plug,hot=$h"
    ARMCOUNT_MAPS=1 qemu-arm -plugin "$plug" "$build/ov_armcount" "$1" >"$runs/$1.stdout" \
      2>"$runs/$1.stderr" || echo "failed: $1 (see $runs/$1.stderr)" >&2
  ' _ {}
if [ -z "$filter" ]; then
  qemu-arm "$build/ov_armcount" compare >"$runs/compare.txt" 2>&1 || true
fi
python3 "$here/table.py" "$runs" "$where"
