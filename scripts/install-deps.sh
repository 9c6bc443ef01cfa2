#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the screenshots need.
# Idempotent: checks first and only touches apt when something is missing.
#   --windows   also what the Windows cross build and its tests need (mingw-w64, wine64, googletest
#               sources); scripts/test-windows.sh passes it.
#   --fuzz      also clang and its sanitizer and libFuzzer runtime (libclang-rt-14-dev, Debian 12's
#               clang 14); scripts/fuzz.sh needs them.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config
  qtbase5-dev libqt5sql5-sqlite qttools5-dev-tools qttools5-dev
  libqcustomplot-dev
  libcpp-httplib-dev nlohmann-json3-dev libssl-dev
  libspdlog-dev libfmt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth fonts-wqy-zenhei
)

windows=0
for arg in "$@"; do
  case "$arg" in
    --windows)
      windows=1
      PACKAGES+=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine64 googletest dpkg-dev)
      ;;
    --fuzz)
      PACKAGES+=(clang libclang-rt-14-dev)
      ;;
    *)
      echo "usage: $0 [--windows] [--fuzz]" >&2
      exit 2
      ;;
  esac
done

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if [ ${#missing[@]} -ne 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Debian's cpp-httplib package is a library built for Linux; the Windows build compiles cpp-httplib from
# the same Debian version's source, kept in .cache/windows-src/ of this checkout. The source is fetched
# with apt through a list of our own (the system's deb entries as deb-src); the system's apt set-up is
# left as it is.
fetch_httplib_source() {
  local dest=.cache/windows-src/cpp-httplib
  [ -f "$dest/httplib.h" ] && return 0
  local version work
  version=$(dpkg-query -W -f='${Version}' libcpp-httplib-dev)
  work=$(mktemp -d)
  mkdir -p "$work/lists/partial" "$work/parts" "$work/cache/archives/partial"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" >"$work/parts/$(basename "$f")"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && sed -n 's/^deb \(.*\)/deb-src \1/p' "$f" >>"$work/parts/system.list"
  done
  : >"$work/empty.list"
  local opts=(-o Dir::Etc::SourceList="$work/empty.list" -o Dir::Etc::SourceParts="$work/parts"
              -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work/cache" -o APT::Sandbox::User=root)
  echo "Fetching the source of cpp-httplib $version for the Windows build"
  apt-get "${opts[@]}" -qq update
  (cd "$work" && apt-get "${opts[@]}" -qq source --download-only "cpp-httplib=$version" >/dev/null)
  dpkg-source --no-check -x "$work"/cpp-httplib_*.dsc "$work/src" >/dev/null
  mkdir -p "$dest"
  cp "$work/src/httplib.h" "$work/src/LICENSE" "$dest/"
  rm -rf "$work"
}

if [ "$windows" -eq 1 ]; then
  cd "$(dirname "$0")/.."
  fetch_httplib_source
fi
