#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz) with clang++ and runs each one for the given number
# of seconds on its committed corpus, all at once. Fails when a target finds a crash, a sanitizer
# report or a broken check; the input that did it is kept under build-fuzz/artifacts/.
#   scripts/fuzz.sh [seconds]     60 seconds per target unless told
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=build-fuzz
source scripts/lib.sh

scripts/ensure_packages.sh cmd:clang++:clang cmd:cmake cmd:make
# libFuzzer's runtime, which Debian ships apart from the compiler, in one of two places.
runtime_dir=$(clang++ -print-runtime-dir 2>/dev/null || true)
builtins_dir=$(dirname "$(clang++ -print-libgcc-file-name --rtlib=compiler-rt 2>/dev/null)")
major=$(clang++ -dumpversion | cut -d. -f1)
scripts/ensure_packages.sh \
  "file:$runtime_dir/libclang_rt.fuzzer*.a|$builtins_dir/libclang_rt.fuzzer*.a:libclang-rt-$major-dev"

targets=(command_line whole_cut engine_model)
velna_build "$build" -DCMAKE_CXX_COMPILER=clang++ -DVELNA_FUZZ=ON -- --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$build/artifacts"
declare -A pids
for name in "${targets[@]}"; do
  # New inputs go to a scratch folder: the committed corpus only seeds the run.
  scratch="$build/corpus/$name"
  mkdir -p "$scratch"
  max_len=20000
  [ "$name" = command_line ] && max_len=600
  "$build/tests/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=30 -max_len="$max_len" \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$name-" \
    "$scratch" "tests/fuzz/corpus/$name" >"$build/$name.log" 2>&1 &
  pids[$name]=$!
done

failed=0
for name in "${targets[@]}"; do
  if wait "${pids[$name]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/$name.log")
    echo "fuzz_$name: ${runs:-?} runs in ${seconds} s, no failure"
  else
    failed=1
    echo "fuzz_$name FAILED; the end of $build/$name.log:"
    tail -n 40 "$build/$name.log"
  fi
done
exit "$failed"
