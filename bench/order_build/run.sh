#!/bin/bash
# Memory and time of building orders: `dbftool create-demo` (two tables and
# their bags) and `dbftool reindex` of MOR01.CDX, each under /usr/bin/time -v,
# with the process's private memory (RssAnon) sampled from /proc while it
# runs.  Private memory must stay under 64 MiB whatever the record count; the
# maximum resident set also counts the table's pages mapped from its file.
#
#   bench/order_build/run.sh --bin build/bin [--records 4000000] [--work /tmp]
#
# The demo folder is made in the work folder and removed at the end.
set -euo pipefail

bin=build/bin
records=4000000
work=${TMPDIR:-/tmp}
while [ $# -gt 0 ]; do
  case "$1" in
    --bin) bin=$2; shift 2 ;;
    --records) records=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    *) echo "usage: $0 [--bin DIR] [--records N] [--work DIR]" >&2; exit 2 ;;
  esac
done
dbftool=$(realpath "$bin/dbftool")
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 2; }
demo=$(mktemp -d "$work/order-build-XXXXXX")
trap 'rm -rf "$demo"' EXIT

# Runs "$@" under /usr/bin/time -v; prints the peak RssAnon seen, the
# maximum resident set size and the wall time.
measure() {
  local label=$1; shift
  local report="$demo/time-$label.txt"
  /usr/bin/time -v -o "$report" "$@" > "$demo/out-$label.txt" 2>&1 &
  local timer=$! peak=0 child anon
  while kill -0 "$timer" 2>/dev/null; do
    child=$(pgrep -P "$timer" | head -1 || true)
    if [ -n "$child" ]; then
      anon=$(awk '/^RssAnon/ {print $2}' "/proc/$child/status" 2>/dev/null || true)
      if [ -n "$anon" ] && [ "$anon" -gt "$peak" ]; then peak=$anon; fi
    fi
    sleep 0.05
  done
  if ! wait "$timer"; then
    echo "$label failed:" >&2
    cat "$demo/out-$label.txt" >&2
    exit 1
  fi
  printf '%-8s peak RssAnon %6d KiB  max RSS %7d KiB  wall %s\n' "$label" "$peak" \
    "$(awk -F': ' '/Maximum resident/ {print $2}' "$report")" \
    "$(awk -F': ' '/Elapsed/ {print $2}' "$report")"
}

measure create "$dbftool" create-demo "$demo/db" --records "$records"
measure reindex "$dbftool" reindex "$demo/db/MORBREPT.DBF" "$demo/db/MOR01.CDX"
left=$(find "$demo/db" -name '*.sort.tmp' | wc -l)
if [ "$left" -ne 0 ]; then
  echo "spill files left behind: $left" >&2
  exit 1
fi
