#!/usr/bin/env bash
# Builds the Debian package: a release build with Debian's flags in build-release/,
# then build/vantorel_<version>_amd64.deb, checked (packaging/check_package.sh) on the way.
#
#   scripts/package.sh
#   sudo apt install ./build/vantorel_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/dependencies.sh

# Debian's own flags: fortified functions, stack protector, full RELRO, PIE; optimised as Debian
# builds its packages (-O2 -g, the debug information stripped from the package).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTOREL_TESTS=OFF -DVANTOREL_BENCH=OFF \
  "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)" >/dev/null
ninja -C build-release vantorel vantorel-server web_client package_documents
# The check starts the server: in a network namespace of its own, where only loopback is up.
unshare -rn sh -c 'ip link set lo up && exec packaging/check_package.sh build-release'
VERSION=$(build-release/bin/vantorel-server --version | cut -d' ' -f2)
cpack --config build-release/CPackConfig.cmake -B build-release/package >/dev/null
mkdir -p build
cp "build-release/package/vantorel_${VERSION}_amd64.deb" build/
echo "scripts/package.sh: build/vantorel_${VERSION}_amd64.deb"
