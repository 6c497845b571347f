#!/usr/bin/env bash
# Drawing inside the parse loop against drawing after each chunk's parse:
# the same decoder_bench binary, alternately with and without KAZ_FUSED=0,
# pinned to one core; the best of all rounds of each, and each variant as a
# ratio to BM_ParseAndRebuild of the same process.
#   bench/fused_drawing.sh [BUILD_DIR]   (CORE=n ROUNDS=n CONTENT=n FINER=0|3)
set -euo pipefail
build=${1:-build-rel}
core=${CORE:-0}
rounds=${ROUNDS:-5}
content=${CONTENT:-0}
finer=${FINER:-0}
bench="$build/bench/decoder_bench"
filter="BM_(DecodeFrame/content:$content/finer:$finer/variant:[0-5]|ParseAndRebuild/content:$content/finer:$finer)\$"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for ((r = 0; r < rounds; r++)); do
    for way in fused unfused; do
        if [[ $way == unfused ]]; then fuse=0; else fuse=1; fi
        KAZ_FUSED=$fuse taskset -c "$core" "$bench" --benchmark_filter="$filter" --benchmark_repetitions=3 \
            --benchmark_min_time=0.2 --benchmark_format=csv 2>/dev/null | grep -v '_mean\|_median\|_stddev\|_cv' |
            grep '^"BM_' >>"$out/$way.csv"
    done
done
python3 - "$out" <<'PY'
import csv, sys, os
d = sys.argv[1]
names = ['palette', 'grey', 'high colour', 'palette x2', 'grey x2', 'high colour x2']
def best(path):
    b = {}
    for row in csv.reader(open(path)):
        name, t = row[0], float(row[3]) * {'ns': 1, 'us': 1e3, 'ms': 1e6}[row[4]]  # cpu time, ns
        key = 'parse' if 'ParseAndRebuild' in name else int(name.split('variant:')[1].split('"')[0].split('_')[0])
        b[key] = min(b.get(key, 1e30), t)
    return b
f, u = best(os.path.join(d, 'fused.csv')), best(os.path.join(d, 'unfused.csv'))
print(f"{'':16}{'fused us':>10}{'unfused us':>12}{'fused/parse':>13}{'unfused/parse':>15}{'speed-up':>10}")
print(f"{'parse+rebuild':16}{f['parse']/1e3:10.1f}{u['parse']/1e3:12.1f}")
for v in range(6):
    print(f"{names[v]:16}{f[v]/1e3:10.1f}{u[v]/1e3:12.1f}{f['parse']/f[v]:13.3f}{u['parse']/u[v]:15.3f}{u[v]/f[v]:10.3f}")
PY
