#!/usr/bin/env bash
# Checks the built shared library against the binary rules it is held to:
# exactly three unmangled exports, no code run at load or unload, no
# thread-local storage, nothing needed beyond libc and libm, and only the
# re-entrant log-gamma. With a second argument, also the SONAME.
set -euo pipefail
lib=${1:?usage: check_binary.sh path/to/libtarnlow.so [SONAME]}
wantSoname=${2:-}
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

exports=$(nm -D --defined-only "$lib" | awk '{print $NF}' | sort | tr '\n' ' ')
[ "$exports" = "collapse findLogMargLik tabulate " ] ||
  fail "exports are '$exports', want exactly collapse findLogMargLik tabulate"

dynamic=$(readelf -dW "$lib")
entries=$(grep -E '\((INIT|FINI|INIT_ARRAY|FINI_ARRAY|PREINIT_ARRAY)\)' <<<"$dynamic" || true)
[ -z "$entries" ] || fail "load/unload code entries: $entries"

needed=$(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<<"$dynamic" | sort | tr '\n' ' ')
for library in $needed; do
  case $library in
    libc.so.6 | libm.so.6) ;;
    libc.so) ;; # musl: one library, libm included
    *) fail "needs $library" ;;
  esac
done

if [ -n "$wantSoname" ]; then
  soname=$(sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p' <<<"$dynamic")
  [ "$soname" = "$wantSoname" ] || fail "SONAME is '$soname', want $wantSoname"
fi

! readelf -lW "$lib" | grep -q -E '^ +TLS ' || fail "has a TLS segment"

undefined=$(nm -D --undefined-only "$lib" | awk '{print $NF}' | sed 's/@.*//')
grep -q -x 'lgamma_r' <<<"$undefined" || fail "does not use lgamma_r"
for symbol in lgamma lgammaf lgammal gamma gammaf gammal signgam __signgam errno __errno_location; do
  ! grep -q -x "$symbol" <<<"$undefined" || fail "references $symbol"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures binary check(s) failed for $lib"
  exit 1
fi
echo "binary checks passed for $lib"
