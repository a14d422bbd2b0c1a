#!/usr/bin/env bash
# Builds, tests and runs the project. Run as root on a fresh machine, it first installs the
# Debian packages it needs that are missing.
#
#   ./build.sh maps               build cpforge and compile every shipped mapping; one line per map
#   ./build.sh test               build everything, run the whole test suite, then each test
#                                 program whole once
#   ./build.sh sanitize           the whole test suite again under AddressSanitizer and UBSan (Clang)
#   ./build.sh bench              Release build of the benchmarks, then run them and the scripts
#   ./build.sh fuzz [SECONDS]     build the libFuzzer targets (Clang) and run each for SECONDS (60)
#   ./build.sh install [PREFIX]   build and install (default prefix /usr/local/zelko)
set -euo pipefail

cd "$(dirname "$0")"
readonly JOBS="${JOBS:-$(nproc)}"

# Installs the named Debian packages that are not installed yet (only possible as root).
ensure_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  [[ ${#missing[@]} -eq 0 ]] && return 0
  if [[ $(id -u) -ne 0 ]]; then
    echo "build.sh: missing packages: ${missing[*]} (run as root or install them)" >&2
    return 1
  fi
  echo "build.sh: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >&2
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

# libnss-wrapper gives the user and group tests a database of their own.
readonly BASE_PACKAGES=(cmake ninja-build g++ make pkg-config python3 libgtest-dev tzdata
                        libc6-dev nettle-dev zlib1g-dev tshark
                        libnss-wrapper)
readonly CLANG_PACKAGES=(clang libclang-rt-14-dev)
readonly BENCH_PACKAGES=(libbenchmark-dev libicu-dev icu-devtools libinih-dev)

configure() {  # configure DIR [cmake options...]
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
}

cmd_maps() {
  ensure_packages "${BASE_PACKAGES[@]}"
  configure build -DZELKO_BUILD_BENCH=OFF
  cmake --build build -j "$JOBS" --target cpforge mapinfo maps >/dev/null
  ./build/mapinfo build/codepages/unicode_map.*
}

# Runs every test program of a build tree whole, once, from the build directory: each must pass
# with all its cases in one process, as well as under ctest's one process per case.
run_test_programs_whole() {  # run_test_programs_whole DIR
  local dir=$1 program output count=0 failed=0
  while IFS= read -r program; do
    [[ -n $program ]] || continue
    count=$((count + 1))
    if ! output=$(cd "$dir" && "$program" --gtest_brief=1 2>&1); then
      echo "$program failed when run whole:" >&2
      echo "$output" >&2
      failed=$((failed + 1))
    fi
  done < "$dir/test_programs.txt"
  echo "test programs run whole: $((count - failed)) passed, $failed failed"
  [[ $failed -eq 0 ]]
}

cmd_test() {
  ensure_packages "${BASE_PACKAGES[@]}"
  configure build -DZELKO_BUILD_BENCH=OFF
  cmake --build build -j "$JOBS"
  ctest --test-dir build -j "$JOBS" --output-on-failure --no-tests=error
  run_test_programs_whole build
}

cmd_sanitize() {
  ensure_packages "${BASE_PACKAGES[@]}" "${CLANG_PACKAGES[@]}"
  CC=clang CXX=clang++ configure build-asan -DZELKO_SANITIZE=ON -DZELKO_BUILD_BENCH=OFF
  cmake --build build-asan -j "$JOBS"
  ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan -j "$JOBS" --output-on-failure --no-tests=error
}

cmd_bench() {
  ensure_packages "${BASE_PACKAGES[@]}" "${BENCH_PACKAGES[@]}"
  configure build-bench -DCMAKE_BUILD_TYPE=Release -DZELKO_BUILD_TESTS=OFF -DZELKO_BUILD_BENCH=ON
  cmake --build build-bench -j "$JOBS"
  local bench
  for bench in build-bench/*_bench; do
    echo "== $bench"
    "$bench" --benchmark_counters_tabular=true
  done
  for script in bench/*.sh; do
    echo "== $script"
    "$script" build-bench
  done
}

cmd_fuzz() {
  local seconds=${1:-60}
  ensure_packages "${BASE_PACKAGES[@]}" "${CLANG_PACKAGES[@]}"
  CC=clang CXX=clang++ configure build-fuzz -DZELKO_BUILD_FUZZ=ON -DZELKO_BUILD_TESTS=OFF \
    -DZELKO_BUILD_BENCH=OFF
  cmake --build build-fuzz -j "$JOBS"
  local target name
  for target in build-fuzz/*_fuzz; do
    name=$(basename "$target")
    mkdir -p "build-fuzz/corpus-$name"
    echo "== $name (${seconds}s)"
    "$target" -max_total_time="$seconds" -print_final_stats=1 "build-fuzz/corpus-$name" \
      2>&1 | grep -E '^(stat::number_of_executed_units|==.*ERROR|SUMMARY)' || true
  done
}

cmd_install() {
  local prefix=${1:-/usr/local/zelko}
  ensure_packages "${BASE_PACKAGES[@]}"
  configure build -DZELKO_BUILD_BENCH=OFF
  cmake --build build -j "$JOBS"
  cmake --install build --prefix "$prefix"
}

main() {
  local command=${1:-}
  shift || true
  case "$command" in
    maps | test | sanitize | bench | fuzz | install) "cmd_$command" "$@" ;;
    *)
      sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//' >&2
      exit 2
      ;;
  esac
}

main "$@"
