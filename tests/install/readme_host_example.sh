#!/bin/bash
# Runs the README's host example as printed: the first code block under
# "## Using the libraries from a host", with the build directory and the
# prefix pointed at this build and a scratch prefix, and host.c from here.
# usage: readme_host_example.sh README BUILD_DIR WORK_DIR HOST_C
set -u
readme=$1 build=$2 work=$3 host=$4
rm -rf "$work" && mkdir -p "$work" || exit 1
block=$(awk '/^## Using the libraries from a host/ {inside=1; next}
             inside && /^```/ {if (started) exit; started=1; next}
             started {print}' "$readme")
[ -n "$block" ] || { echo "no example found in $readme"; exit 1; }
echo "the README's example:"
echo "$block"
cp "$host" "$work/host.c"
script=${block//build\/main/$build}
script=${script//\/opt\/camtalk/$work/prefix}
cd "$work" || exit 1
out=$(env -u LD_LIBRARY_PATH -u PKG_CONFIG_PATH bash -e -c "$script" 2>&1)
rc=$?
echo "$out"
[ $rc -eq 0 ] || { echo "the example failed ($rc)"; exit 1; }
grep -q "host ok" <<<"$out" || { echo "the host did not finish"; exit 1; }
