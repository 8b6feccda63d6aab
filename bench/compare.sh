#!/usr/bin/env bash
# One table of every ratio the benchmarks measure against their references,
# plus callgrind instruction counts for the FFT, the chain, the fractional
# kernels and the peak jobs beside Csound's (stable on a noisy machine), so
# that a change can be compared before and after:
#   bench/compare.sh [--quick] > table.txt
# Runs the native benchmarks pinned to one core (CORE, default 1), then
# bench/peers.sh (which installs Debian's csound when missing, as root).
# --quick: shorter benchmark runs and 30 s of audio for the peers.
# With an SSE2-only FFTW (bench/fft/build_fftw_sse2.sh, a manual step that
# downloads its source; QSM_FFTW_SSE2 may name another copy), the table also
# gives our SSE2 path against it, i.e. both sides as on a processor without
# AVX. With the i386 preset's fft_bench and the 32-bit SSE2-only FFTW
# (build_fftw_sse2.sh --32; QSM_FFTW_SSE2_32 may name another copy) it gives
# the same for the DLLs' 32-bit code, where the kernel runs IA-32 programs
# natively (timing under an emulator means nothing):
#   bench/fft/build_fftw_sse2.sh && bench/fft/build_fftw_sse2.sh --32 && bench/compare.sh
# Needs the native preset built, valgrind and python3.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QSM_BUILD:-build/native}
build32=${QSM_BUILD_I386:-build/i386}
fftw_sse2=${QSM_FFTW_SSE2:-build/fftw-sse2/lib/libfftw3f.so}
fftw_sse2_32=${QSM_FFTW_SSE2_32:-build/fftw-sse2-i386/lib/libfftw3f.so}
core=${CORE:-1}
quick=0
[ "${1:-}" = "--quick" ] && quick=1
min_time=$([ $quick = 1 ] && echo 0.05 || echo 0.3)
peer_seconds=$([ $quick = 1 ] && echo 30 || echo 300)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

run_bench() {  # name, binary, extra args
  local name=$1 binary=$2
  shift 2
  taskset -c "$core" "$build/bench/$binary" --benchmark_min_time="$min_time" \
    --benchmark_out="$out/$name.json" --benchmark_out_format=json "$@" >"$out/$name.txt" 2>&1
}

echo "machine: $(nproc) cores ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)), load average $(cut -d' ' -f1-3 /proc/loadavg); benchmarks on core $core"
# The FFT bench times on its own (it builds in 32-bit too): "name/N ns" lines.
fft_args=(--repetitions "$([ $quick = 1 ] && echo 3 || echo 9)" --min-time "$([ $quick = 1 ] && echo 0.005 || echo 0.02)")
[ -e "$fftw_sse2" ] && export QSM_FFTW_SSE2=$fftw_sse2
taskset -c "$core" "$build/bench/fft/fft_bench" "${fft_args[@]}" --out "$out/fft.txt" >"$out/fft_console.txt" 2>&1
: >"$out/fft32.txt"
fft32_note=""
if [ ! -x "$build32/bench/fft/fft_bench" ]; then
  fft32_note="no 32-bit fft_bench (build the i386 preset)"
elif [ ! -e "$fftw_sse2_32" ]; then
  fft32_note="no 32-bit SSE2-only FFTW (bench/fft/build_fftw_sse2.sh --32)"
else
  # The probe run fails to start where the kernel cannot run IA-32
  # programs, and refuses (exit 3) under an emulator.
  set +e
  "$build32/bench/fft/fft_bench" --probe >"$out/fft32_probe.txt" 2>&1
  probe=$?
  set -e
  if [ $probe = 0 ]; then
    QSM_FFTW_SSE2=$fftw_sse2_32 taskset -c "$core" "$build32/bench/fft/fft_bench" "${fft_args[@]}" --patient \
      --out "$out/fft32.txt" >"$out/fft32_console.txt" 2>&1
  elif [ $probe = 3 ]; then
    fft32_note="32-bit programs run under an emulator here, where timings mean nothing"
  else
    fft32_note="this kernel cannot run IA-32 programs natively: no 32-bit FFT timings"
  fi
fi
echo "$fft32_note" >"$out/fft32_note.txt"
run_bench chain chain/chain_bench
run_bench spectral spectral_modules/spectral_modules_bench
run_bench classic classic_modules/classic_modules_bench

# Callgrind: instructions per unit of work, from two runs with different
# amounts of work (start-up cancels in the difference).
counts() {  # label, per, argsA..., --, argsB...
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 | sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
ic="$build/bench/instruction_counts/instruction_counts"
: >"$out/callgrind.txt"
for path in sse2 avx; do
  for n in 256 1024 2048 4096 16384; do
    a=$(counts "$ic" fft "$path" "$n" 4) || continue
    b=$(counts "$ic" fft "$path" "$n" 12) || continue
    [ -n "$a" ] && [ -n "$b" ] && echo "fft $path $n $(( (b - a) / 8 ))" >>"$out/callgrind.txt"
  done
done
a=$(counts "$ic" chain 200)
b=$(counts "$ic" chain 600)
echo "chain direct 512 $(( (b - a) / 400 ))" >>"$out/callgrind.txt"
a=$(counts "$ic" kernels 40)
b=$(counts "$ic" kernels 120)
echo "kernels default 1025 $(( (b - a) / 80 ))" >>"$out/callgrind.txt"

bench/peers.sh "$peer_seconds" >"$out/peers.txt" 2>&1 || echo "(peers.sh failed: see its output)" >>"$out/peers.txt"
bench/peer_instructions.sh >"$out/peer_instructions.txt" 2>&1 || echo "(peer_instructions.sh failed)" >>"$out/peer_instructions.txt"

python3 - "$out" <<'PY'
import json, os, re, sys
out = sys.argv[1]

def load(name):
    with open(os.path.join(out, name + ".json")) as f:
        runs = json.load(f)["benchmarks"]
    best = {}
    for r in runs:
        if r.get("error_occurred"):
            continue
        # Single runs, or the "min" aggregate of repeated ones.
        if r.get("run_type") == "aggregate" and r.get("aggregate_name") != "min":
            continue
        key = re.sub(r"/repeats:\d+$", "", r["run_name"])
        t = r["cpu_time"]
        if key not in best or t < best[key]["cpu_time"]:
            best[key] = r
    return best

rows = []
def row(metric, value, note=""):
    rows.append((metric, value, note))

def load_fft(name):  # fft_bench --out: "name/N nanoseconds" a line
    times = {}
    with open(os.path.join(out, name + ".txt")) as f:
        for line in f:
            key, ns = line.split()
            times[key] = float(ns)
    return times

fft, fft32 = load_fft("fft"), load_fft("fft32")
for n in (256, 512, 1024, 2048, 4096, 8192, 16384):
    for d in ("forward", "inverse"):
        ref = fft.get(f"fftw/{d}/{n}")
        for p in ("sse2", "avx"):
            ours = fft.get(f"{p}/{d}/{n}")
            if ref and ours:
                row(f"realFft {d} {p} / FFTW, N={n}", f"{ours / ref:.2f}", "<= 1.3 sse2, <= 1.0 avx from 1024")
        ref, ours = fft.get(f"fftw-sse2/{d}/{n}"), fft.get(f"sse2/{d}/{n}")
        if ref and ours:
            row(f"realFft {d} sse2 / SSE2-only FFTW, N={n}", f"{ours / ref:.2f}", "both as without AVX")
for n in (256, 512, 1024, 2048, 4096, 8192, 16384):
    for d in ("forward", "inverse"):
        ours = fft32.get(f"sse2/{d}/{n}")
        for ref_name, note in (("fftw-sse2", "32-bit, in place, FFTW_MEASURE; <= 1.0 wanted"),
                               ("fftw-sse2-patient", "32-bit, FFTW out of place, FFTW_PATIENT")):
            ref = fft32.get(f"{ref_name}/{d}/{n}")
            if ref and ours:
                row(f"realFft {d} sse2 32-bit / SSE2-only FFTW 32-bit, N={n}{' patient' if 'patient' in ref_name else ''}",
                    f"{ours / ref:.2f}", note)
with open(os.path.join(out, "fft32_note.txt")) as f:
    note = f.read().strip()
    if note:
        row("realFft 32-bit", "-", note)

chain = load("chain")
bare = chain.get("BM_BareTransformsPerHop")
fftw = chain.get("BM_FftwTransformsPerHop")
for b in (64, 256, 1024, 4096):
    for kind, label in (("BM_ChainDirect", "library"), ("BM_Chain", "stand-in host")):
        r = chain.get(f"{kind}/{b}")
        if r:
            row(f"chain 2048x4 real-time factor, {label}, block {b}", f"{r['realtime']:.0f}x", f"allocs/block {r.get('allocs', 0):.2f}")
if bare:
    row("bare transforms per hop, real-time factor", f"{bare['realtime']:.0f}x", "the chain's ceiling with our FFT")
if fftw:
    row("FFTW transforms per hop, real-time factor", f"{fftw['realtime']:.0f}x", "the same with FFTW")

spectral = load("spectral")
for l in range(5):
    s = spectral.get(f"BM_SpFlt/L:{l}/input:0")
    c = spectral.get(f"BM_FftConvolution/L:{l}")
    if s and c:
        row(f"SpFlt / FFT convolution, L={64 << l}", f"{s['cpu_time'] / c['cpu_time']:.2f}", "no latency beside FFTW overlap-add (latency L)")
    d = spectral.get(f"BM_DirectForm/L:{l}")
    if s and d:
        row(f"SpFlt / direct form, L={64 << l}", f"{s['cpu_time'] / d['cpu_time']:.2f}", "both without latency")
    for i, name in ((1, "silence"), (2, "denormal input")):
        t = spectral.get(f"BM_SpFlt/L:{l}/input:{i}")
        if s and t:
            row(f"SpFlt {name} / steady, L={64 << l}", f"{t['cpu_time'] / s['cpu_time']:.2f}", "<= 1 wanted")
steady = spectral.get("BM_ChainInput/input:0")
for i, name in ((1, "silence"), (2, "denormal input")):
    t = spectral.get(f"BM_ChainInput/input:{i}")
    if steady and t:
        row(f"chain {name} / steady", f"{t['cpu_time'] / steady['cpu_time']:.2f}", "<= 1 wanted")
r = spectral.get("BM_RndGen")
if r:
    row("RndGen 2048x4 real-time factor", f"{r['realtime']:.0f}x", f"allocs/block {r['allocs']:.2f} (stand-in host records)")

classic = load("classic")
trivial = classic.get("TrivialLoop")
tns = trivial["cpu_time"] / 1024 if trivial else None
for name, r in sorted(classic.items()):
    if name == "TrivialLoop":
        row("classic reference: trivial loop, ns/sample", f"{tns:.3f}", "multiply-add over a block, no host")
        continue
    ns = r["cpu_time"] / 1024
    note = f"allocs/block {r.get('allocs', 0):.2f}"
    row(f"classic {name}, ns/sample / trivial loop", f"{ns / tns:.0f}" if tns else "-", f"{ns:.1f} ns/sample; {note}")
def classic_ratio(steady_key, other_key, label):
    a, b = classic.get(steady_key), classic.get(other_key)
    if a and b:
        row(label, f"{b['cpu_time'] / a['cpu_time']:.2f}", "<= 1 wanted")
for v in (0, 1):
    for i, name in ((1, "silence"), (2, "denormal input")):
        classic_ratio(f"Granulator/variable:{v}/input:0", f"Granulator/variable:{v}/input:{i}", f"granulator (variable {v}) {name} / steady")
for i, name in ((1, "silence"), (2, "denormal input")):
    classic_ratio("WaveModifier/input:0", f"WaveModifier/input:{i}", f"wave modifier {name} / steady")
h0 = [r for k, r in classic.items() if k.startswith("Hallow5/tail:0")]
h1 = [r for k, r in classic.items() if k.startswith("Hallow5/tail:1")]
if h0 and h1:
    row("hallow5 silent tail / steady", f"{min(r['cpu_time'] for r in h1) / min(r['cpu_time'] for r in h0):.2f}", "<= 1 wanted")

with open(os.path.join(out, "peers.txt")) as f:
    for line in f:
        parts = line.split()
        if len(parts) == 7 and parts[0] != "job":
            try:
                row(f"peers: {parts[0]} qsm-host patchrun / Csound {parts[1]} (CPU time)", f"{float(parts[4]):.2f}",
                    f"{parts[2]} s vs {parts[3]} s; peak {parts[5]} MB vs {parts[6]} MB")
            except ValueError:
                pass
        elif line.startswith("("):
            row("peers", "-", line.strip().strip("()"))

with open(os.path.join(out, "peer_instructions.txt")) as f:
    for line in f:
        parts = line.split()
        if len(parts) == 8 and parts[0] != "job" and parts[0] != "chain":
            row(f"callgrind: {parts[0]} module work / Csound's", parts[5],
                f"instructions per second of audio {parts[3]} vs {parts[4]}; whole job {parts[6]} of Csound's")
        elif line.startswith("("):
            row("callgrind peers", "-", line.strip().strip("()"))

with open(os.path.join(out, "callgrind.txt")) as f:
    for line in f:
        kind, path, n, count = line.split()
        if kind == "fft":
            row(f"callgrind: realFft forward + inverse, {path}, N={n}", count, "instructions")
        elif kind == "kernels":
            row("callgrind: fractional kernels per round (1025 bins, the processor's path)", count, "instructions")
        else:
            row("callgrind: chain 2048x4 per 512-sample block (library, direct)", count, "instructions")

width = max(len(r[0]) for r in rows)
print(f"{'metric':<{width}}  {'value':>8}  note")
for metric, value, note in rows:
    print(f"{metric:<{width}}  {value:>8}  {note}")
PY
