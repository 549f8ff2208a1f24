#!/usr/bin/env bash
# Builds the libFuzzer targets in a clang tree of their own (AddressSanitizer,
# UndefinedBehaviorSanitizer, coverage for libFuzzer on every library) and
# runs each for a bounded time from the checked-in seed corpus. Fails when a
# target finds a crash; the input is left in the build tree's artifacts/ and,
# once mended, belongs in tests/fuzz/regressions/<target>/ (fuzz_tests replays it).
#
#   FUZZ_SECONDS       run time per target (default 25)
#   FUZZ_TARGETS       which targets (default: all five)
#   TONALITH_FUZZ_BUILD_DIR  the clang tree (default $TONALITH_BUILD_ROOT/fuzz or build/fuzz)
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="${TONALITH_FUZZ_BUILD_DIR:-${TONALITH_BUILD_ROOT:-$here/build}/fuzz}"
seconds="${FUZZ_SECONDS:-25}"
targets=(${FUZZ_TARGETS:-fuzz_chunk_preset fuzz_chunk_bank fuzz_chunk_any fuzz_preset_file fuzz_host_calls})
jobs="$(nproc)"
if [ "$jobs" -gt 8 ]; then jobs=8; fi

for tool in clang clang++; do
  if ! command -v "$tool" >/dev/null; then
    echo "fuzz: $tool is missing (scripts/setup.sh installs it)" >&2
    exit 1
  fi
done

echo "fuzz: building in $build"
mkdir -p "$build"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link" -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" \
  -DCMAKE_C_FLAGS_DEBUG="-g -O1" -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
  -DTONALITH_SANITIZE=address,undefined -DTONALITH_FUZZ=ON >"$build/fuzz-configure.log" 2>&1 || {
  tail -30 "$build/fuzz-configure.log" >&2
  echo "fuzz: configuring failed (log: $build/fuzz-configure.log)" >&2
  exit 1
}
cmake --build "$build" --target "${targets[@]}" -j "$jobs" >"$build/fuzz-build.log" 2>&1 || {
  tail -50 "$build/fuzz-build.log" >&2
  echo "fuzz: build failed (log: $build/fuzz-build.log)" >&2
  exit 1
}

# The instances read the stored Init preset: give them an empty folder.
config="$(mktemp -d)"
trap 'rm -rf "$config"' EXIT
export XDG_CONFIG_HOME="$config"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

mkdir -p "$build/artifacts"
status=0
summary=()
for target in "${targets[@]}"; do
  seeds="$here/tests/fuzz/corpus/$target"
  work="$build/corpus/$target"  # grows with what the runs find; the seeds stay as checked in
  mkdir -p "$work"
  log="$build/$target.log"
  echo "fuzz: $target for ${seconds} s"
  if ! "$build/tests/fuzz/$target" -max_total_time="$seconds" -max_len=22000 -timeout=20 -rss_limit_mb=4096 \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" "$work" "$seeds" >"$log" 2>&1; then
    status=1
    echo "fuzz: $target FOUND A CRASH; log $log, input(s):" >&2
    ls "$build/artifacts/" | grep "^$target-" >&2 || true
    grep -E "ERROR|SUMMARY|fuzzer:|==[0-9]+==" "$log" | head -20 >&2 || true
    echo "fuzz: once mended, copy the input to tests/fuzz/regressions/$target/ (replayed by fuzz_tests)" >&2
  fi
  runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')"
  last="$(grep -E '^#[0-9]+' "$log" | tail -1)"
  cov="$(sed -n 's/.*cov: \([0-9]*\).*/\1/p' <<<"$last")"
  features="$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")"
  speed="$(sed -n 's/.*exec\/s: \([0-9]*\).*/\1/p' <<<"$last")"
  summary+=("$(printf '%-18s %10s runs  cov %6s  ft %6s  %6s exec/s' "$target" "$runs" "${cov:-?}" "${features:-?}" "${speed:-?}")")
done

echo "fuzz: summary"
printf '  %s\n' "${summary[@]}"
exit "$status"
