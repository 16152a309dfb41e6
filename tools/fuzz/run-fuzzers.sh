#!/usr/bin/env bash
# run-fuzzers.sh [seconds]: long runs of the four fuzzers, side by side, each for that many
# seconds (default 600), then the totals per target: executions, coverage, crashes (those inside
# libmdb are known; any other is a bug in our code, kept with its input).
#
# Uses the build in $KPI_BUILD_DIR (default: build, as ./setup.sh makes it). Each target's
# corpus grows across runs in <build>/tests/fuzz/corpus/<target>; the inputs of crashes are kept
# in <build>/tests/fuzz/crashes/<target>.
set -uo pipefail
cd "$(dirname "$0")/../.."

seconds=${1:-600}
case $seconds in '' | *[!0-9]*) echo "usage: tools/fuzz/run-fuzzers.sh [seconds]" >&2; exit 2 ;; esac
build=$(realpath "${KPI_BUILD_DIR:-build}")
if [ ! -f "$build/fuzz-paths.sh" ]; then
  echo "run-fuzzers.sh: $build has no fuzzers; build it first (./setup.sh)" >&2
  exit 1
fi
. "$build/fuzz-paths.sh"
run=tests/fuzz/run_fuzzer.sh
state=$build/tests/fuzz
results=$(mktemp -d "${TMPDIR:-/tmp}/kpi-fuzz-results-XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  rm -rf "$results"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start() {  # start <target> [run_fuzzer.sh options] <fuzzer> <seed dirs...>
  local target=$1
  shift
  mkdir -p "$state/corpus/$target" "$state/crashes/$target"
  "$run" --runs -1 --time "$seconds" --corpus "$state/corpus/$target" --artifacts "$state/crashes/$target" \
    "$@" >"$results/$target" 2>&1 &
  pids+=($!)
}
start fuzz_folder_list "$fuzzer_dir/fuzz_folder_list" "$corpus_dir/folder_list"
start fuzz_jetread_output --malloc-limit 32 "$fuzzer_dir/fuzz_jetread_output" "$seed_dir/jetread_output"
start fuzz_jet_reader --fork "$fuzzer_dir/fuzz_jet_reader" "$seed_dir/jet"
# The .xls seeds are the workbooks the engine's tests have LibreOffice, Gnumeric and xlwt make.
[ -d "$xls_seed_dir" ] || ctest --test-dir "$build" -R '^xls_fixtures$' >/dev/null
start fuzz_xls_reader --malloc-limit 64 "$fuzzer_dir/fuzz_xls_reader" "$xls_seed_dir"
echo "Fuzzing for $seconds s per target, the four side by side..."

failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
pids=()
for target in fuzz_folder_list fuzz_jetread_output fuzz_jet_reader fuzz_xls_reader; do
  cat "$results/$target"
done
exit $failed
