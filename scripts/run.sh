#!/usr/bin/env bash
# Builds the program, creates the demo database in ./data when it is missing,
# and starts the MMWR patch in this terminal.  Extra arguments go to morbhost.
# Mouse clicks are on (a click on a date field moves the cursor there); pass
# --no-mouse to leave the mouse to the terminal for selecting text.  The
# exit status is morbhost's: 0 done, 1 runtime error, 2 bad command line,
# 3 refused (a file could not be opened or checked), 128+N signal N.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/ensure_packages.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target morbhost dbftool vornex support
# The report table in any letter case counts as there (the program finds it).
# A folder with some of the other files but no report table is left alone:
# create-demo refuses it, and this script stops with its message.
if [ -z "$(find data -maxdepth 1 -type f -iname MORBREPT.DBF 2>/dev/null)" ]; then
  ./build/bin/dbftool create-demo data --records 20000
fi
exec ./build/bin/morbhost --data data "$@"
