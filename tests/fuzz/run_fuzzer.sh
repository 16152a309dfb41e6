#!/usr/bin/env bash
# run_fuzzer.sh [--runs N] [--time SECONDS] [--fork] [--malloc-limit MB] [--corpus DIR] [--artifacts DIR]
#               FUZZER SEEDS...
# run_fuzzer.sh --replay FUZZER INPUT...
#
# Runs one fuzzer from its seed folders (which it never writes to), then replays every crash,
# hang, leak or memory blow-up it found and tells those inside libmdb (known: libmdb 1.0 crashes
# on some damaged catalogs, and the program survives that because kpi-jetread is a child
# process) from those in our code. --fork keeps fuzzing after a crash (libFuzzer's -fork=1);
# --malloc-limit takes a single allocation of that many MiB (default 512) for a fault.
# Prints the totals in one line, then the crashes; exits 1 when one is in our code, did not
# reproduce, or the fuzzer could not run. --replay only replays and tells apart the inputs given.
set -uo pipefail

runs=-1 time=60 fork=0 malloc_limit=512 corpus= artifacts= replay_only=0
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --time) time=$2; shift 2 ;;
    --fork) fork=1; shift ;;
    --malloc-limit) malloc_limit=$2; shift 2 ;;
    --corpus) corpus=$2; shift 2 ;;
    --artifacts) artifacts=$2; shift 2 ;;
    --replay) replay_only=1; shift ;;
    *) break ;;
  esac
done
if [ $# -lt 1 ] || [ ! -x "$1" ]; then
  echo "run_fuzzer.sh: no fuzzer ${1:-} to run" >&2
  exit 1
fi
fuzzer=$(realpath "$1")
shift
name=$(basename "$fuzzer")

work=$(mktemp -d "${TMPDIR:-/tmp}/kpi-$name-XXXXXX")
trap 'rm -rf "$work"' EXIT
corpus=${corpus:-$work/corpus}
artifacts=${artifacts:-$work/artifacts}
mkdir -p "$corpus" "$artifacts"

limits=(-timeout=25 -rss_limit_mb=2048 -malloc_limit_mb="$malloc_limit")
options=(-runs="$runs" -max_total_time="$time" "${limits[@]}" -print_final_stats=1 -artifact_prefix="$artifacts/")
[ "$fork" = 1 ] && options+=(-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
# Stack frames as "#n module function file:line", so that each frame's library can be told.
export ASAN_OPTIONS="stack_trace_format='#%n %m %f %S':detect_odr_violation=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:stack_trace_format='#%n %m %f %S'${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

# Where a crash happened: the first frame, past the sanitizers' and libFuzzer's own frames and
# the system libraries, that is in libmdb ("libmdb") or in the fuzzer ("ours").
classify() {
  awk -v binary="$fuzzer" '
    /^#[0-9]+ / {
      module = $2; fn = $3
      if (fn ~ /^(__sanitizer|__asan|__lsan|__ubsan|__interceptor|__interception|__sancov|fuzzer::|___interceptor)/) next
      if (module ~ /libmdb\.so/) { print "libmdb"; found = 1; exit }
      if (module == binary) { print "ours " fn " " $4; found = 1; exit }
    }
    END { if (!found) print "unknown" }'
}

crashes=0 known=0 ours=0
report=()
# Replays one input and counts it as known (inside libmdb) or ours.
replay() {
  local artifact=$1 output where kind
  crashes=$((crashes + 1))
  output=$("$fuzzer" "${limits[@]}" "$artifact" 2>&1)
  if ! grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error' <<<"$output"; then
    ours=$((ours + 1))
    report+=("  $(basename "$artifact"): did not happen again when replayed")
    return
  fi
  where=$(classify <<<"$output")
  kind=$(grep -oE 'ERROR: [A-Za-z]+: [^(]{1,60}|runtime error: .{0,60}' <<<"$output" | head -n 1)
  if [ "$where" = libmdb ]; then
    known=$((known + 1))
    report+=("  $(basename "$artifact"): inside libmdb (known): $kind")
  else
    ours=$((ours + 1))
    report+=("  $(basename "$artifact"): IN OUR CODE ($where): $kind")
    printf '%s\n' "$output" | grep -E '^#[0-9]+ |ERROR|runtime error|^reader output|^folder list|^jet reader' | head -n 40 >&2
  fi
}

if [ "$replay_only" = 1 ]; then
  for input in "$@"; do replay "$input"; done
  printf '%s\n' "${report[@]}"
  [ "$ours" -eq 0 ]
  exit
fi

shopt -s nullglob
before=("$artifacts"/*)
# The fuzzer and its jobs (with --fork) in a process group of their own, ended with this script.
setsid "$fuzzer" "${options[@]}" "$corpus" "$@" >"$work/log" 2>&1 &
group=$!
trap 'kill -TERM -- -"$group" 2>/dev/null; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
wait "$group"
status=$?

last() { grep -oE "$1" "$work/log" | tail -n 1 | grep -oE '[0-9]+$'; }
executions=$(grep -oE '^#[0-9]+' "$work/log" | tail -n 1 | tr -d '#')
summary="$name: executions ${executions:-0}, coverage cov $(last 'cov: [0-9]+') ft $(last 'ft: [0-9]+'), corpus $(last 'corp: [0-9]+')"

for artifact in "$artifacts"/*; do
  for old in "${before[@]}"; do [ "$old" = "$artifact" ] && continue 2; done
  replay "$artifact"
done

echo "$summary, crashes $crashes ($known inside libmdb, known; $ours in our code)"
[ ${#report[@]} -gt 0 ] && printf '%s\n' "${report[@]}"
if [ "$ours" -gt 0 ]; then
  [ "$artifacts" = "$work/artifacts" ] || echo "$name: the inputs are kept in $artifacts"
  exit 1
fi
# A run that found nothing must have ended well; a crash ends a run without --fork.
if [ "$status" -ne 0 ] && [ "$crashes" -eq 0 ]; then
  echo "$name: the fuzzer ended with status $status:" >&2
  tail -n 20 "$work/log" >&2
  exit 1
fi
exit 0
