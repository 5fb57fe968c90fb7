#!/usr/bin/env bash
# The libFuzzer targets of fuzz/ (one per surface that reads bytes from outside; fuzz/targets/*.cpp).
#
#   scripts/fuzz.sh list                   the targets
#   scripts/fuzz.sh build                  configures and builds them (clang) in build-fuzz/
#   scripts/fuzz.sh smoke [seconds]        each target over its seeds and then mutating for `seconds`
#                                          (default 15), OSTRELLE_FUZZ_PARALLEL at once (default: every
#                                          core); fails on any crash, sanitizer report, leak or input
#                                          slower than 10 s
#   scripts/fuzz.sh run <target> [seconds] one target for long (default: until stopped), on
#                                          OSTRELLE_FUZZ_JOBS processes (default: half the cores), its
#                                          corpus growing in build-fuzz/corpus/<target>
#   scripts/fuzz.sh seeds                  writes the binary seeds of fuzz/corpus/ again
#
# Another build folder: OSTRELLE_FUZZ_BUILD_DIR. Inputs that failed are kept in
# OSTRELLE_FUZZ_FINDINGS (default build-fuzz/findings/<target>/). The repository's corpus is never changed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${OSTRELLE_FUZZ_BUILD_DIR:-$top/build-fuzz}
findings=${OSTRELLE_FUZZ_FINDINGS:-$build/findings}
cores=$(nproc)

usage() {
  sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

targets() {
  local source
  for source in "$top"/fuzz/targets/*.cpp; do
    basename "$source" .cpp
  done
}

# clang with libFuzzer: setup.sh installs them (clang-14, libclang-rt-14-dev).
find_clang() {
  local cc cxx
  for cc in "${OSTRELLE_FUZZ_CC:-}" clang-14 clang; do
    [[ -n "$cc" ]] && command -v "$cc" >/dev/null && break
    cc=
  done
  cxx=${cc/clang/clang++}
  if [[ -z "$cc" ]] || ! command -v "$cxx" >/dev/null; then
    echo "fuzz: clang is not installed; scripts/setup.sh installs it (Debian packages clang-14, libclang-rt-14-dev)" >&2
    return 1
  fi
  local probe
  probe=$(mktemp -d)
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' > "$probe/probe.cpp"
  if ! "$cxx" -fsanitize=fuzzer "$probe/probe.cpp" -o "$probe/probe" 2>"$probe/error"; then
    echo "fuzz: $cxx cannot link libFuzzer (-fsanitize=fuzzer); install libclang-rt-14-dev (scripts/setup.sh does):" >&2
    sed 's/^/  /' "$probe/error" | head -5 >&2
    rm -rf "$probe"
    return 1
  fi
  rm -rf "$probe"
  fuzz_cc=$cc
  fuzz_cxx=$cxx
}

build_targets() {
  find_clang || exit 1
  if [[ -f "$build/CMakeCache.txt" ]] && ! grep -q "^CMAKE_CXX_COMPILER:FILEPATH=.*clang" "$build/CMakeCache.txt"; then
    echo "fuzz: $build was configured with another compiler; remove it or set OSTRELLE_FUZZ_BUILD_DIR" >&2
    exit 1
  fi
  CC=$fuzz_cc CXX=$fuzz_cxx cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTRELLE_FUZZ=ON >/dev/null
  cmake --build "$build" --target ostrelle_fuzz_targets --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$cores}"
}

binary() { echo "$build/fuzz/ostrelle_fuzz_$1"; }

# Options every run shares: a hang of 10 s is a finding, so is a sanitizer report or a leak.
fuzz_options() {
  local target=$1
  options=(-timeout=10 -rss_limit_mb=2048 -print_final_stats=1)
  [[ -f "$top/fuzz/dict/$target.dict" ]] && options+=("-dict=$top/fuzz/dict/$target.dict")
  return 0
}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}

# Keeps what a failed run left (crash-*, leak-*, timeout-*, oom-*, slow-unit-*) and says where it is.
report_failure() {
  local target=$1 work=$2 kept=$findings/$1
  mkdir -p "$kept"
  local input found=0
  for input in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* "$work"/slow-unit-*; do
    [[ -e "$input" ]] || continue
    cp "$input" "$kept/"
    echo "fuzz: $target failed on $kept/$(basename "$input")" >&2
    found=1
  done
  ((found)) || echo "fuzz: $target failed before saving an input (see the log below)" >&2
  cp "$work/log" "$kept/last-run.log"
  grep -E "ERROR:|SUMMARY:|runtime error|invariant broken|Test unit written|^    #[0-9]" "$work/log" | head -40 | sed 's/^/  /' >&2
  echo "fuzz: its whole log is $kept/last-run.log; run it again with: $(binary "$target") <input>" >&2
}

smoke() {
  local seconds=${1:-15}
  build_targets
  work=$(mktemp -d "${TMPDIR:-/tmp}/ostrelle-fuzz-smoke-XXXXXX")
  trap 'rm -rf "$work"' EXIT
  local started=$SECONDS target
  local -a all
  mapfile -t all < <(targets)
  local parallel=${OSTRELLE_FUZZ_PARALLEL:-$cores}
  echo "fuzz: smoke run of ${#all[@]} targets, ${seconds} s each, up to $parallel at once"
  run_one() {
    local target=$1 dir=$work/$1
    mkdir -p "$dir/corpus" "$dir/tmp"
    cp "$top/fuzz/corpus/$target"/* "$dir/corpus/"
    fuzz_options "$target"
    # TMPDIR: what a target leaves behind when it stops (its private folder) goes with the work folder.
    (cd "$dir" && TMPDIR=$dir/tmp "$(binary "$target")" "${options[@]}" -max_total_time="$seconds" \
      -artifact_prefix="$dir/" "$dir/corpus" >"$dir/log" 2>&1) && echo 0 >"$dir/status" || echo $? >"$dir/status"
  }
  local running=0
  for target in "${all[@]}"; do
    if ((running >= parallel)); then
      wait -n || true
      ((running--)) || true
    fi
    run_one "$target" &
    ((++running))
  done
  wait || true

  local failed=0 status execs
  for target in "${all[@]}"; do
    status=$(cat "$work/$target/status" 2>/dev/null || echo 1)
    execs=$(grep -o "stat::number_of_executed_units: [0-9]*" "$work/$target/log" | grep -o "[0-9]*$" || echo "?")
    if [[ "$status" == 0 ]]; then
      printf 'fuzz: %-20s passed (%s inputs)\n' "$target" "$execs"
    else
      printf 'fuzz: %-20s FAILED (exit %s)\n' "$target" "$status" >&2
      report_failure "$target" "$work/$target"
      ((++failed))
    fi
  done
  echo "fuzz smoke: $((${#all[@]} - failed)) passed, $failed failed ($((SECONDS - started)) s)"
  ((failed == 0))
}

run_long() {
  local target=${1:-} seconds=${2:-0}
  [[ -n "$target" && -f "$top/fuzz/targets/$target.cpp" ]] || { echo "fuzz: unknown target '$target'" >&2; targets >&2; exit 2; }
  build_targets
  local jobs=${OSTRELLE_FUZZ_JOBS:-$(((cores + 1) / 2))}
  local corpus=$build/corpus/$target runs=$build/runs/$target
  mkdir -p "$corpus" "$runs" "$findings/$target"
  fuzz_options "$target"
  local -a limit=()
  ((seconds > 0)) && limit=(-max_total_time="$seconds")
  echo "fuzz: $target on $jobs processes; corpus $corpus, findings $findings/$target/, logs $runs/"
  # New inputs go to the first folder only; the repository's seeds are read alongside.
  cd "$runs"
  exec "$(binary "$target")" "${options[@]}" "${limit[@]}" -jobs="$jobs" -workers="$jobs" \
    -artifact_prefix="$findings/$target/" "$corpus" "$top/fuzz/corpus/$target"
}

case "${1:-}" in
  list) targets ;;
  build) build_targets ;;
  smoke) smoke "${2:-}" ;;
  run) run_long "${2:-}" "${3:-}" ;;
  seeds)
    build_targets
    cmake --build "$build" --target ostrelle_fuzz_seed_writer >/dev/null
    "$build/fuzz/ostrelle_fuzz_seed_writer" "$top/fuzz/corpus"
    ;;
  *) usage ;;
esac
