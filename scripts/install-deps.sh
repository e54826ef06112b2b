#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that
# are missing, so that a second run does nothing.
set -euo pipefail

packages=(
  # The build and the tests.
  cmake g++ make pkg-config libgtest-dev
  # Benchmarks (bench/).
  libbenchmark-dev
  # Companion tool: arguments, pictures and a font for their labels, JSON results.
  libcli11-dev libcairo2-dev fonts-dejavu-core nlohmann-json3-dev
  # The SHA-256 digests of a set's manifest (libcrypto; the Windows tool uses BCrypt).
  libssl-dev
  # Formatting and special functions, quadrature and root finding (Boost.Math),
  # linear algebra and least-squares fits (Eigen's Levenberg-Marquardt), Delaunay
  # triangulation (Boost.Polygon's Voronoi diagram).
  libfmt-dev libboost-dev libeigen3-dev
  # The Windows DLL and tool: cross compilers in both thread models (win32
  # for the DLL, posix for the tool) and a Windows runtime to test them in.
  mingw-w64 g++-mingw-w64-x86-64-win32 g++-mingw-w64-x86-64-posix wine64 wine
  # The Python package tqln7316 (tools/python): bindings, numpy and its tests,
  # for Debian's python3; pip installs it into a venv and builds its wheel
  # offline with these; mypy checks its types; matplotlib draws its
  # pictures (optional to the package, which says so where it is missing).
  pybind11-dev python3-dev python3-numpy python3-pytest
  python3-venv python3-pip python3-setuptools python3-wheel python3-build mypy python3-matplotlib
  # The tool's JSON documents checked against their schema (docs/json.schema.json).
  python3-jsonschema
  # Sanitizer builds, the fuzz target and its coverage report.
  clang libclang-rt-14-dev llvm-14
  # The benchmark scripts: arithmetic, and the peak memory of a run.
  bc time
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null | grep -qx installed; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing missing packages: ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
