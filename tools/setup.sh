#!/usr/bin/env bash
# Installs what Corvix needs on Debian 12, builds it and llama.cpp's llama-server (once per pinned
# llama.cpp version, into ${XDG_CACHE_HOME:-~/.cache}/corvix; see tools/llama_server.sh), then
# starts the application or runs every test.
#   bash tools/setup.sh app    install, build, start Corvix
#   bash tools/setup.sh test   install, build, run all tests (Release build with the window tests,
#                              those against the real llama-server among them, a short fuzz run,
#                              then the C++ tests again under ASan/UBSan); every build of the
#                              test command treats warnings as errors
set -euo pipefail

mode=${1:-}
case "$mode" in
  app | test) ;;
  *)
    echo "usage: bash tools/setup.sh app|test" >&2
    exit 2
    ;;
esac

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc)

packages=(
  build-essential cmake ninja-build pkg-config git
  libsqlite3-dev libboost-dev nlohmann-json3-dev libbrotli-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
)
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
  xvfb xauth x11-utils xdotool xclip imagemagick webkit2gtk-driver python3 python3-selenium sqlite3
  python3-numpy
)

install_packages() {
  local wanted=("${packages[@]}")
  [ "$mode" = test ] && wanted+=("${test_packages[@]}")
  local missing=()
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  # Node.js may come from elsewhere than Debian (with its own npm); take Debian's only when there is none.
  command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)
  if [ ${#missing[@]} -gt 0 ]; then
    echo "== installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}

configure_and_build() {
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$jobs"
}

# The application finds llama-server in the bin folder beside its executable; llama.cpp's MIT
# license goes with it.
install_llama_server() {
  local bin=$1/src/app/bin
  mkdir -p "$bin"
  cp "$llama_dir/llama-server" "$bin/llama-server.new"
  mv -f "$bin/llama-server.new" "$bin/llama-server"
  cp "$llama_dir/LICENSE" "$bin/LICENSE.llama.cpp"
  cp "$llama_dir/SOURCE" "$bin/SOURCE.llama.cpp"
}

install_packages

# shellcheck source=tools/llama_server.sh
source "$root/tools/llama_server.sh"
llama_dir=$(ensure_llama_server)

if [ "$mode" = app ]; then
  configure_and_build "$root/build" -DCMAKE_BUILD_TYPE=Release -DCORVIX_BUILD_TESTS=OFF -DCORVIX_BUILD_BENCHMARKS=OFF
  install_llama_server "$root/build"
  exec "$root/build/src/app/corvix"
fi

# Plain build, optimised as users get it: every test, the window tests under a virtual display.
# -noreset: by default the display server resets when its last client leaves, and a window test
# that starts the application in that moment finds no display.
configure_and_build "$root/build" -DCMAKE_BUILD_TYPE=Release -DCORVIX_WERROR=ON -DCORVIX_DEV_BUILD=ON \
  -DCORVIX_LLAMA_SERVER_DIR="$llama_dir"
install_llama_server "$root/build"
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
  ctest --test-dir "$root/build" --output-on-failure -j "$jobs" --timeout 900

# Fuzz build (clang + libFuzzer, with ASan/UBSan): the command dispatcher fed arbitrary command names
# and arguments for a minute, starting from the seed inputs in tests/fuzz/corpus.
CC=clang CXX=clang++ cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCORVIX_WERROR=ON -DCORVIX_SANITIZE=ON -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
  -DCORVIX_BUILD_FUZZERS=ON \
  -DCORVIX_BUILD_APP=OFF -DCORVIX_BUILD_TESTS=OFF -DCORVIX_BUILD_BENCHMARKS=OFF
cmake --build "$root/build-fuzz" -j "$jobs" --target dispatch_fuzz
fuzz_corpus=$(mktemp -d)
trap 'rm -rf "$fuzz_corpus"' EXIT
fuzz_log="$root/build-fuzz/dispatch_fuzz.log"
if ! "$root/build-fuzz/tests/fuzz/dispatch_fuzz" -max_total_time=60 -print_final_stats=1 \
  -artifact_prefix="$root/build-fuzz/" "$fuzz_corpus" "$root/tests/fuzz/corpus" >"$fuzz_log" 2>&1; then
  tail -n 80 "$fuzz_log"
  echo "dispatch_fuzz found a failure (log: $fuzz_log)" >&2
  exit 1
fi
grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$fuzz_log" || true

# Sanitizer build: the C++ tests again with AddressSanitizer and UndefinedBehaviorSanitizer.
configure_and_build "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DCORVIX_WERROR=ON \
  -DCORVIX_SANITIZE=ON -DCORVIX_BUILD_APP=OFF -DCORVIX_BUILD_BENCHMARKS=OFF
ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs" --timeout 900 -L unit
