#!/usr/bin/env bash
# Starts BrevantDemo62 under a virtual X server and saves a PNG picture of each of its forms for
# review: the main form, the code viewer with a generated setup text, the text file viewer, the
# about box, and the error-report component's window after a simulated error in Subroutine3.
#
# usage: demo/screenshots.sh [BUILD_DIR [OUT_DIR]]
#   BUILD_DIR  the configured build folder (default: build)
#   OUT_DIR    where the pictures go (default: BUILD_DIR/screenshots)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")
out=$(realpath -m "${2:-$build/screenshots}")
program=$build/bin/BrevantDemo62

if [ ! -x "$program" ]; then
  echo "screenshots: $program is not built; run: ninja -C $build BrevantDemo62" >&2
  exit 2
fi
if ! command -v xvfb-run >/dev/null; then
  echo "screenshots: xvfb-run is missing; run scripts/bootstrap" >&2
  exit 2
fi
if [ ! -e "$build/lib/libbrevant.so" ]; then
  echo "screenshots: the error-report component is not built ($build/lib/libbrevant.so);" \
       "the report window will be missing" >&2
fi

# Nothing of the user's own settings or component registry takes part in the run.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config XDG_RUNTIME_DIR=$scratch/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM

rm -f "$out"/*.png
xvfb-run --auto-servernum --server-args="-screen 0 1280x800x24" \
  "$program" --screenshot-tour "$out"
echo "screenshots: pictures in $out:"
ls -1 "$out"/*.png
