#!/usr/bin/env bash
# Whole-process comparison of olvex with the tools a user might pick instead,
# on the same seeded code-like corpus: medians of hyperfine runs, page cache
# warm, output to a file on the same disk, and peak resident memory.
#
#   tools/bench.sh [--runs N] [--size MIB] [--files N] [--check-files N] [--huge] [--dir DIR]
#                  [--clean] [--only instructions]
#
#   --runs N    timed runs per command (default 10)
#   --size MIB  corpus size (default 256)
#   --files N   small files for the batch comparison (default 10000; 0 skips it)
#   --check-files N  small files for olvex --check -r beside grep -rlP (default
#               50000; 0 skips it)
#   --huge      also convert a 4 GiB file and show its peak memory (needs about
#               9 GiB of free disk and a few minutes)
#   --dir DIR   where the files go (default build/bench-work, on this disk)
#   --clean     also remove the corpus and its reference output at the end
#               (they are kept by default: the reference takes a while)
#   --only instructions  just the instructions a line of each lane set this
#               CPU has, on a 2 MiB corpus (olvex_count_instructions, under
#               a minute)
#
# olvex's output is checked against an independent, plain reference
# conversion before anything is timed. olvex --check is timed beside wc -l
# and expand -t 8 on the corpus (which needs a change) and on a file made
# from it that needs none, and --check -r over a tree of small files beside
# grep -rlP; ConvertTabs is timed once in fresh processes beside a fresh copy
# of the string (olvex_bench --cold), and the conversion core in the process
# beside a memcpy (olvex_bench: ConvertTabs warm, and the engine streaming a
# file's text, FileTextFeed). Not part of CI: timings are not tests.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=10
size_mib=256
files=10000
check_files=50000
huge=0
clean=0
only=
work=build/bench-work
command_line="tools/bench.sh $*"
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --size) size_mib=$2; shift 2 ;;
    --files) files=$2; shift 2 ;;
    --check-files) check_files=$2; shift 2 ;;
    --huge) huge=1; shift ;;
    --dir) work=$2; shift 2 ;;
    --clean) clean=1; shift ;;
    --only) only=$2; shift 2 ;;
    *) sed -n '2,27p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
  esac
done

tools/install-deps.sh cmake ninja-build g++ libgtest-dev libbenchmark-dev hyperfine dos2unix \
  coreutils time python3

step() { printf '\n== %s\n' "$*" >&2; }

# Instructions a line of the engine streaming a file's text (FileText, pieces
# of 64 KiB), for each lane set of this CPU, counted by trapping after each
# instruction: the same counts as cachegrind's, for lane sets it cannot run.
instructions_a_line() {
  local counter=$PWD/build/default/bench/olvex_count_instructions
  local small=$work/corpus-2-instructions.txt
  [ -s "$small" ] || build/default/bench/olvex_make_corpus "$small" 2M
  echo "instructions a line, 2 MiB corpus, FileText in pieces of 64 KiB (olvex_count_instructions)"
  echo "| loop | lanes | in the fast loop's functions | in all |"
  echo "|---|---|---|---|"
  local seen=" " name lanes report
  while IFS=$'\t' read -r name lanes; do
    # The byte loop is no lane set; a loop that runs the same lanes as one
    # already shown, on this CPU, is that one again.
    if [ "$name" = plain ] || [[ "$seen" == *" $lanes "* ]]; then continue; fi
    seen="$seen$lanes "
    report=$("$counter" --loop "$name" "$small")
    awk -v name="$name" -v lanes="$lanes" '
      / \(the functions above\)$/ { kernel = $2 }
      / \(total\)$/ { total = $2 }
      END { printf "| %s | %s | %s | %s |\n", name, lanes, kernel, total }' <<<"$report"
  done < <("$counter" --loops)
}

if [ "$only" = instructions ]; then
  cmake --preset default >/dev/null
  cmake --build --preset default --target olvex_count_instructions olvex_make_corpus >/dev/null
  mkdir -p "$work"
  instructions_a_line
  rm -f "$work/corpus-2-instructions.txt"
  exit 0
elif [ -n "$only" ]; then
  echo "--only: the one section is instructions" >&2
  exit 2
fi

step "release build"
cmake --preset default >/dev/null
cmake --build --preset default --target olvex olvex_make_corpus olvex_reference_convert olvex_bench \
  olvex_count_instructions >/dev/null
olvex=$PWD/build/default/cli/olvex
make_corpus=$PWD/build/default/bench/olvex_make_corpus
reference=$PWD/build/default/bench/olvex_reference_convert
bench=$PWD/build/default/bench/olvex_bench

mkdir -p "$work"
work=$(cd "$work" && pwd)
cleanup() {
  rm -f "$work"/corpus-2-instructions.txt "$work"/core.json "$work"/out.txt "$work"/work.txt "$work"/huge.txt "$work"/.huge.txt.olvex-* "$work"/time.txt \
    "$work"/.work.txt.olvex-*
  rm -rf "$work"/batch "$work"/batch0
  if [ -n "${check_tree:-}" ]; then rm -rf "$check_tree"; fi
  if [ "$clean" -eq 1 ]; then rm -rf "$work"; fi
}
trap cleanup EXIT

corpus=$work/corpus-$size_mib.txt
expected=$work/expected-$size_mib.txt
if [ ! -s "$corpus" ] || [ ! -s "$expected" ]; then
  step "corpus of $size_mib MiB and its reference conversion"
  "$make_corpus" "$corpus" "${size_mib}M"
  "$reference" "$corpus" "$expected"
fi
bytes=$(stat -c %s "$corpus")
# The corpus without leading whitespace or TABs, with CR LF line ends:
# nothing in it is to change, so --check has to read all of it.
unchanged=$work/unchanged-$size_mib.txt
if [ ! -s "$unchanged" ]; then
  sed 's/^[ \t]*//; s/\t/ /g; s/$/\r/' "$corpus" >"$unchanged"
fi
unchanged_bytes=$(stat -c %s "$unchanged")

step "olvex's output equals the reference"
# A new file each time: one written over in place keeps the mark of the
# last conversion, and olvex would leave it alone.
rm -f "$work/work.txt"
cp "$corpus" "$work/work.txt"
"$olvex" --yes "$work/work.txt" >/dev/null 2>&1
cmp "$work/work.txt" "$expected"
echo "same bytes: $(stat -c %s "$expected") bytes written for $bytes read" >&2

# Each run starts from the same input with nothing left to write back from
# the run before, so that no command pays for another one's disk writes.
restore="rm -f '$work/work.txt' && cp '$corpus' '$work/work.txt' && sync"
settle="sync"

step "whole-process runs ($runs each)"
json=$work/runs.json
hyperfine --style basic --runs "$runs" --warmup 1 --export-json "$json" \
  --command-name "cp" --prepare "$settle" "cp '$corpus' '$work/out.txt'" \
  --command-name "dd bs=4M conv=fsync" --prepare "$settle" \
  "dd if='$corpus' of='$work/out.txt' bs=4M conv=fsync status=none" \
  --command-name "expand -t 8" --prepare "$settle" "expand -t 8 '$corpus' > '$work/out.txt'" \
  --command-name "expand -t 8 | unexpand -t 4 --first-only" --prepare "$settle" \
  "expand -t 8 '$corpus' | unexpand -t 4 --first-only > '$work/out.txt'" \
  --command-name "unix2dos -n" --prepare "$settle" "unix2dos -q -n '$corpus' '$work/out.txt'" \
  --command-name "olvex --yes" --prepare "$restore" "'$olvex' --yes '$work/work.txt'" \
  >/dev/null

step "olvex --check beside wc -l and expand -t 8 ($runs each)"
check_json=$work/check.json
status=0
"$olvex" --check "$corpus" >/dev/null || status=$?
[ "$status" -eq 1 ] || { echo "--check: the corpus should need a change" >&2; exit 1; }
"$olvex" --check "$unchanged" >/dev/null
hyperfine --style basic --runs "$runs" --warmup 2 -N -i --export-json "$check_json" \
  --command-name "wc -l (change)" "wc -l '$corpus'" \
  --command-name "olvex --check (change)" "'$olvex' --check '$corpus'" \
  --command-name "expand -t 8 (change)" "sh -c \"expand -t 8 '$corpus' >/dev/null\"" \
  --command-name "wc -l (none)" "wc -l '$unchanged'" \
  --command-name "olvex --check (none)" "'$olvex' --check '$unchanged'" \
  --command-name "expand -t 8 (none)" "sh -c \"expand -t 8 '$unchanged' >/dev/null\"" \
  >/dev/null

# Peak resident memory of one run of each.
peak() {
  /usr/bin/time -o "$work/time.txt" -f %M sh -c "$1" >/dev/null 2>&1
  cat "$work/time.txt"
}
declare -A memory
memory["cp"]=$(peak "cp '$corpus' '$work/out.txt'")
memory["dd bs=4M conv=fsync"]=$(peak "dd if='$corpus' of='$work/out.txt' bs=4M conv=fsync status=none")
memory["expand -t 8"]=$(peak "expand -t 8 '$corpus' > '$work/out.txt'")
memory["expand -t 8 | unexpand -t 4 --first-only"]=$(peak \
  "expand -t 8 '$corpus' | unexpand -t 4 --first-only > '$work/out.txt'")
memory["unix2dos -n"]=$(peak "unix2dos -q -n '$corpus' '$work/out.txt'")
eval "$restore"
memory["olvex --yes"]=$(peak "'$olvex' --yes '$work/work.txt'")
memory_args=()
for name in "${!memory[@]}"; do memory_args+=("$name=${memory[$name]}"); done

batch_json=
if [ "$files" -gt 0 ]; then
  step "batch of $files small files ($runs runs each)"
  "$make_corpus" --files "$work/batch0" "$files"
  batch_json=$work/batch.json
  restore_batch="rm -rf '$work/batch' && cp -r '$work/batch0' '$work/batch' && sync"
  # The drop on one worker, today's order of work, beside the default: only
  # once the command has --jobs.
  one_worker=()
  if "$olvex" --help 2>&1 | grep -q -- '--jobs'; then
    one_worker=(--command-name "olvex --yes --jobs 1" --prepare "$restore_batch"
      "cd '$work/batch' && '$olvex' --yes --jobs 1 * >/dev/null 2>&1")
  fi
  hyperfine --style basic --runs "$runs" --export-json "$batch_json" \
    --command-name "unix2dos (in place)" --prepare "$restore_batch" \
    "cd '$work/batch' && unix2dos -q *" \
    --command-name "olvex --yes" --prepare "$restore_batch" \
    "cd '$work/batch' && '$olvex' --yes * >/dev/null 2>&1" \
    "${one_worker[@]}" >/dev/null
  rm -rf "$work/batch0"
fi

check_tree_json=
if [ "$check_files" -gt 0 ]; then
  step "olvex --check -r beside grep -rlP on $check_files small files ($runs runs each)"
  # Outside any git work tree, as grep sees it: in one, a walk also asks git
  # what it ignores (two short git processes per folder named).
  check_tree=$(mktemp -d "${TMPDIR:-/tmp}/olvex-bench-check.XXXXXX")
  "$make_corpus" --files "$check_tree" "$check_files"
  # Both name the same files, in the same order once grep's are sorted.
  "$olvex" --check -r "$check_tree" >"$work/check-olvex.txt" || true
  grep -rlP '\t' "$check_tree" | sort >"$work/check-grep.txt" || true
  cmp -s "$work/check-olvex.txt" "$work/check-grep.txt" ||
    { echo "--check -r and grep -rlP name different files" >&2; exit 1; }
  echo "both name the same $(wc -l <"$work/check-grep.txt") files" >&2
  rm -f "$work/check-olvex.txt" "$work/check-grep.txt"
  check_tree_json=$work/check-tree.json
  hyperfine --style basic --runs "$runs" --warmup 2 -N -i --export-json "$check_tree_json" \
    --command-name "grep -rlP" "grep -rlP '\t' '$check_tree'" \
    --command-name "olvex --check -r" "'$olvex' --check -r '$check_tree'" \
    >/dev/null
  rm -rf "$check_tree"
fi

step "ConvertTabs once in a fresh process ($runs runs)"
cold=$("$bench" --cold "$runs")

step "instructions a line of each lane set"
instructions=$(instructions_a_line)

step "the conversion core in the process (medians of 3)"
core_json=$work/core.json
# Repetitions interleaved at random: a shared host slows some CPUs for a
# while, and each row should see the same slow and quick spells.
"$bench" --benchmark_filter='^(Memcpy|FreshCopy|ConvertTabs|FileTextFeed|FileTextFeedHandedBack|FileTextFeedHandedBackPlain)/' \
  --benchmark_min_time=0.5 --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_enable_random_interleaving=true \
  --benchmark_out_format=json --benchmark_out="$core_json" >/dev/null 2>&1
core=$(python3 - "$core_json" <<'EOF'
import json, sys

rows = [b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("aggregate_name") == "median"]
print("conversion core in the process, medians of 3")
print("| benchmark | ms | GB/s |")
print("|---|---|---|")
for b in rows:
    name = b["run_name"].replace("/real_time", "")
    print(f"| {name} | {b['real_time']:.3f} | {b['bytes_per_second'] / 1e9:.2f} |")
EOF
)

echo
echo "$command_line  ($(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(uname -r), $(date -u +%Y-%m-%d))"
python3 - "$json" "$bytes" "$files" "$batch_json" "$check_json" "$unchanged_bytes" \
  "$check_tree_json" "$check_files" "${memory_args[@]}" <<'EOF'
import json, statistics, sys

runs_file, size, files, batch_file = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
check_file, unchanged_size = sys.argv[5], int(sys.argv[6])
check_tree_file, check_files = sys.argv[7], int(sys.argv[8])
memory = dict(arg.rsplit("=", 1) for arg in sys.argv[9:])
results = {r["command"]: r for r in json.load(open(runs_file))["results"]}

print(f"\n{size / 2**20:.0f} MiB corpus, medians of {len(next(iter(results.values()))['times'])} runs")
print("| tool | wall s (median) | MB/s | CPU s (mean user+sys) | peak memory |")
print("|---|---|---|---|---|")
for name, r in results.items():
    wall = statistics.median(r["times"])
    cpu = r["user"] + r["system"]  # hyperfine reports the mean of these
    mem = int(memory.get(name, "0")) / 1024
    print(f"| `{name}` | {wall:.3f} | {size / wall / 1e6:,.0f} | {cpu:.3f} | {mem:.1f} MiB |")

o = results["olvex --yes"]
ow, oc = statistics.median(o["times"]), o["user"] + o["system"]
def wall(name): return statistics.median(results[name]["times"])
print("\n| target | measured | met |")
print("|---|---|---|")
rows = [
    ("wall <= 1.05 x cp", ow / wall("cp"), lambda x: x <= 1.05, "x cp"),
    ("wall <= 1.25 x dd conv=fsync", ow / wall("dd bs=4M conv=fsync"), lambda x: x <= 1.25, "x dd"),
    ("CPU <= 3 x cp", oc / (results["cp"]["user"] + results["cp"]["system"]), lambda x: x <= 3, "x cp"),
    (">= 10 x faster than unix2dos -n", wall("unix2dos -n") / ow, lambda x: x >= 10, "x faster"),
    (">= 5 x faster than expand -t 8", wall("expand -t 8") / ow, lambda x: x >= 5, "x faster"),
    ("peak memory < 64 MiB", int(memory["olvex --yes"]) / 1024, lambda x: x < 64, "MiB"),
]
for label, value, ok, unit in rows:
    print(f"| {label} | {value:.2f} {unit} | {'yes' if ok(value) else 'NO'} |")

# olvex flushes its output to disk before the rename; the peers do not. A copy
# that flushes shows how far any flushing tool can get on this disk.
def cpu(name): return results[name]["user"] + results[name]["system"]
dd = wall("dd bs=4M conv=fsync")
print("\nfor scale: a copy that flushes (dd conv=fsync) is itself "
      f"{wall('unix2dos -n') / dd:.2f} x faster than unix2dos -n and "
      f"{wall('expand -t 8') / dd:.2f} x faster than expand -t 8; "
      f"on CPU time olvex is {cpu('unix2dos -n') / oc:.2f} x unix2dos -n "
      f"and {cpu('expand -t 8') / oc:.2f} x expand -t 8")

c = {r["command"]: r for r in json.load(open(check_file))["results"]}
def cwall(name): return statistics.median(c[name]["times"])
print(f"\n--check on the corpus (needs a change, {size / 2**20:.0f} MiB) and on a file that needs "
      f"none ({unchanged_size / 2**20:.0f} MiB), medians")
print("| command | wall s (median) | MB/s | CPU s (mean user+sys) |")
print("|---|---|---|---|")
for name, r in c.items():
    n = size if name.endswith("(change)") else unchanged_size
    w = statistics.median(r["times"])
    print(f"| `{name}` | {w:.4f} | {n / w / 1e6:,.0f} | {r['user'] + r['system']:.3f} |")
print("\n| target | measured | met |")
print("|---|---|---|")
rows = [
    ("needs a change: within 2 x wc -l",
     cwall("olvex --check (change)") / cwall("wc -l (change)"), lambda x: x <= 2, "x wc -l"),
    ("needs none: >= 1.5 GB/s",
     unchanged_size / cwall("olvex --check (none)") / 1e9, lambda x: x >= 1.5, "GB/s"),
    ("needs a change: >= 10 x faster than expand -t 8",
     cwall("expand -t 8 (change)") / cwall("olvex --check (change)"), lambda x: x >= 10, "x faster"),
    ("needs none: >= 10 x faster than expand -t 8",
     cwall("expand -t 8 (none)") / cwall("olvex --check (none)"), lambda x: x >= 10, "x faster"),
]
for label, value, ok, unit in rows:
    print(f"| {label} | {value:.2f} {unit} | {'yes' if ok(value) else 'NO'} |")

if batch_file:
    b = {r["command"]: r for r in json.load(open(batch_file))["results"]}
    print(f"\nbatch of {files} files of 1-8 KiB, half of them to convert")
    print("| tool | wall s | per file | user+sys s |")
    print("|---|---|---|---|")
    for name, r in b.items():
        w = statistics.median(r["times"])
        print(f"| `{name}` | {w:.3f} | {w / files * 1e6:.0f} us | {r['user'] + r['system']:.3f} |")
    ratio = statistics.median(b["unix2dos (in place)"]["times"]) / statistics.median(b["olvex --yes"]["times"])
    print(f"\nolvex is {ratio:.2f} x as fast as unix2dos on the batch "
          f"({'met' if ratio >= 3 else 'NOT met'}: at least 3 x)")
    if "olvex --yes --jobs 1" in b:
        one = statistics.median(b["olvex --yes --jobs 1"]["times"])
        print(f"with --jobs 1 it is {statistics.median(b['unix2dos (in place)']['times']) / one:.2f} x "
              f"as fast as unix2dos; the workers make the drop "
              f"{one / statistics.median(b['olvex --yes']['times']):.2f} x as fast as one")

if check_tree_file:
    t = {r["command"]: r for r in json.load(open(check_tree_file))["results"]}
    print(f"\n--check -r on {check_files} files of 1-8 KiB, half of them to change, medians")
    print("| command | wall s (median) | user+sys s |")
    print("|---|---|---|")
    for name, r in t.items():
        print(f"| `{name}` | {statistics.median(r['times']):.3f} | {r['user'] + r['system']:.3f} |")
    ratio = statistics.median(t["olvex --check -r"]["times"]) / statistics.median(t["grep -rlP"]["times"])
    print(f"\nolvex --check -r takes {ratio:.2f} x the wall time of grep -rlP '\\t' "
          f"({'met' if ratio <= 0.5 else 'NOT met'}: at most 0.5 x)")
EOF

echo
echo "$cold"
echo
echo "$core"
echo
echo "$instructions"

if [ "$huge" -eq 1 ]; then
  step "4 GiB file"
  rm -f "$work/huge.txt"
  : >"$work/huge.txt"
  for _ in $(seq $((4096 / size_mib))); do cat "$corpus" >>"$work/huge.txt"; done
  sync
  huge_bytes=$(stat -c %s "$work/huge.txt")
  /usr/bin/time -o "$work/time.txt" -f '%e %U %S %M' "$olvex" --yes "$work/huge.txt" >/dev/null 2>&1
  read -r h_wall h_user h_sys h_mem <"$work/time.txt"
  # The corpus ends with a whole line, so the big file converts to the
  # reference output repeated.
  want=$(for _ in $(seq $((4096 / size_mib))); do cat "$expected"; done | sha256sum | cut -d' ' -f1)
  got=$(sha256sum "$work/huge.txt" | cut -d' ' -f1)
  [ "$want" = "$got" ] && same=yes || same=NO
  echo
  echo "| 4 GiB file | wall s | MB/s | user+sys s | peak memory | output equals the reference |"
  echo "|---|---|---|---|---|---|"
  awk -v b="$huge_bytes" -v w="$h_wall" -v u="$h_user" -v s="$h_sys" -v m="$h_mem" -v ok="$same" \
    'BEGIN { printf "| `olvex --yes` | %.2f | %.0f | %.2f | %.1f MiB | %s |\n", w, b / w / 1e6, u + s, m / 1024, ok }'
  rm -f "$work/huge.txt"
  [ "$same" = yes ]
fi
