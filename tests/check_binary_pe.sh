#!/usr/bin/env bash
# Checks the built DLL against the binary rules it is held to on Windows:
# exactly three exports, by name; no entry point, TLS directory or
# constructor table (no code of its own run at load or unload, or when
# threads start or end); imports from the C runtime and KERNEL32 only (no C++
# runtime or libgcc DLL); and calls to the re-entrant log-gamma only.
#
# usage: check_binary_pe.sh path/to/tarnlow.dll OBJDUMP
set -euo pipefail
dll=${1:?usage: check_binary_pe.sh path/to/tarnlow.dll OBJDUMP}
objdump=${2:?usage: check_binary_pe.sh path/to/tarnlow.dll OBJDUMP}
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

headers=$("$objdump" -p "$dll")

exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" |
  sed -n 's/^\s*\[ *[0-9]*\] \(.*\)$/\1/p' | sort | tr '\n' ' ')
[ "$exports" = "collapse findLogMargLik tabulate " ] ||
  fail "exports are '$exports', want exactly collapse findLogMargLik tabulate"

entry=$(sed -n 's/^AddressOfEntryPoint\s*\([0-9a-fA-F]*\)$/\1/p' <<<"$headers")
if [ -z "$entry" ] || [ $((16#$entry)) -ne 0 ]; then
  fail "has an entry point at RVA 0x$entry"
fi

tls=$(sed -n 's/^Entry 9 \([0-9a-fA-F]*\) \([0-9a-fA-F]*\) Thread Storage Directory.*/\1 \2/p' <<<"$headers")
[ "$tls" = "0000000000000000 00000000" ] || fail "has a TLS directory ($tls)"

sections=$("$objdump" -h "$dll" | awk '$2 ~ /^\./ {print $2}')
for section in .tls .CRT .ctors .dtors; do
  ! grep -q -x -F -- "$section" <<<"$sections" || fail "has a $section section"
done

imported=$(sed -n 's/^\s*DLL Name: \(.*\)$/\1/p' <<<"$headers")
[ -n "$imported" ] || fail "imports nothing: the import table was not read"
for library in $imported; do
  case ${library,,} in
    msvcrt.dll | ucrtbase.dll | api-ms-win-crt-*.dll | kernel32.dll) ;;
    *) fail "imports $library" ;;
  esac
done

# The log-gamma code is linked in from the toolchain's static library: the
# check is on the calls. Plain lgamma writes the global signgam.
code=$("$objdump" -d "$dll")
calls=$(grep -o -E 'call +[0-9a-f]+ <[^>+]+>' <<<"$code" | sed 's/.*<\(.*\)>/\1/' | sort -u)
grep -q -x '__lgamma_r' <<<"$calls" || fail "does not call __lgamma_r"
for symbol in lgamma lgammaf lgammal gamma gammaf gammal; do
  ! grep -q -x "$symbol" <<<"$calls" || fail "calls $symbol"
done
! grep -q -E '^\s*[0-9a-f]+\s+[0-9]+\s+(lgamma|signgam|_errno_location)$' <<<"$headers" ||
  fail "imports a log-gamma that writes a global"

if [ "$failures" -ne 0 ]; then
  echo "$failures binary check(s) failed for $dll"
  exit 1
fi
echo "binary checks passed for $dll (exports: $exports; imports: $(tr '\n' ' ' <<<"$imported"))"
