#!/bin/bash
# Builds the fuzz harnesses (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in BUILD/fuzz and runs each for SECONDS on its
# committed seeds (fuzz/corpus/NAME, only read) and on what earlier runs
# found (BUILD/fuzz/corpus/NAME, where new inputs go). A finding stops the
# run with its input in BUILD/fuzz/findings; put it into fuzz/corpus/NAME
# with its fix.
#   scripts/fuzz.sh BUILD SECONDS [NAME...]    NAME: pcx font module (all by default)
set -e -o pipefail
build=$1
seconds=$2
shift 2
names=${*:-pcx font module}
dir=$build/fuzz

cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DTELVO_FUZZ=ON -DTELVO_SANITIZE=address,undefined -DCMAKE_RULE_MESSAGES=OFF >/dev/null
targets=""
for name in $names; do targets="$targets ${name}_fuzz"; done
cmake --build "$dir" -j"${JOBS:-2}" --target $targets -- --no-print-directory | sed '/^\[ *[0-9]*%\] Built target/d'

# Inputs larger than the seeds by some margin: enough room for every
# structure the loaders read, small enough to keep each run quick.
max_len() {
  case $1 in
    pcx) echo 8192 ;;
    font) echo 8192 ;;
    module) echo 16384 ;;
  esac
}

mkdir -p "$dir/findings"
for name in $names; do
  mkdir -p "$dir/corpus/$name"
  log=$dir/$name.log
  echo "fuzzing $name for $seconds s"
  status=0
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} \
    "$dir/fuzz/${name}_fuzz" -max_total_time="$seconds" -max_len="$(max_len "$name")" -timeout=20 \
    -print_final_stats=1 -artifact_prefix="$dir/findings/$name-" \
    "$dir/corpus/$name" "fuzz/corpus/$name" >"$log" 2>&1 || status=$?
  if [ "$status" != 0 ]; then
    grep -E 'ERROR|SUMMARY|Test unit written|^    #' "$log" | head -40 >&2
    echo "fuzz: $name found a fault (status $status); the whole log is $log" >&2
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  corpus=$(ls "$dir/corpus/$name" | wc -l)
  echo "fuzz: $name: $runs runs, no finding ($corpus inputs kept in $dir/corpus/$name)"
done
