#!/usr/bin/env bash
# Makes the Debian package from a build of its own (build-package: RelWithDebInfo, the hardening
# flags of the CMake files, no tests) and checks it as a Debian maintainer would: the files it
# must ship, the changelog's version, and lintian, which must print no error and no warning.
# Exits non-zero when any check fails.
#   scripts/package.sh          build, package, check; prints lintian's whole output
#   VELNA_JOBS=n                at most n compilers at once
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

scripts/ensure_packages.sh cmd:cmake cmd:make cmd:c++:g++ cmd:gzip \
  cmd:dpkg-shlibdeps:dpkg-dev cmd:lintian
build=build-package
velna_build "$build" -DVELNA_BUILD_TESTS=OFF >/dev/null
version=$(sed -n 's/^project(velna VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/velna_"$version"_*.deb)
echo "package: made $deb"

failed=0
fail() {
  echo "package: $*" >&2
  failed=1
}

changelog_version=$(dpkg-parsechangelog -l cmake/debian/changelog -S Version)
[[ $changelog_version == "$version" ]] ||
  fail "cmake/debian/changelog begins with $changelog_version, the project is $version"

listing=$(dpkg-deb -c "$deb" | awk '{ print $1, $NF }')
for want in "-rwxr-xr-x ./usr/bin/velna" \
  "-rwxr-xr-x ./usr/bin/velna-trim-log" \
  "-rw-r--r-- ./usr/share/man/man1/velna-trim-log.1.gz" \
  "-rw-r--r-- ./usr/lib/systemd/system/velna-trim-log@.service" \
  "-rw-r--r-- ./usr/lib/systemd/system/velna-trim-log@.timer" \
  "-rw-r--r-- ./usr/share/man/man1/velna.1.gz" \
  "-rw-r--r-- ./usr/share/doc/velna/README.md" \
  "-rw-r--r-- ./usr/share/doc/velna/usage.md" \
  "-rw-r--r-- ./usr/share/doc/velna/copyright" \
  "-rw-r--r-- ./usr/share/doc/velna/changelog.gz"; do
  grep -qxF -- "$want" <<<"$listing" || fail "$deb lacks $want"
done

# Every line lintian prints is shown; errors and warnings fail (overridden ones are not printed).
set +e
report=$(lintian --info --display-info --color never "$deb" 2>&1)
status=$?
set -e
printf '%s\n' "${report:-lintian: no tag}"
if grep -q '^[EW]: ' <<<"$report"; then
  fail "lintian reports errors or warnings on $deb"
elif ((status != 0)); then
  fail "lintian failed (exit status $status)"
fi
exit "$failed"
