#!/usr/bin/env bash
# The Windows executable imports only DLLs that every Windows has: the C++
# run time and everything else is linked in, and WinUsb.dll is not imported
# at all (it is loaded at run time, so the program starts without it).
set -uo pipefail
exe=$1
imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' |
    tr '[:upper:]' '[:lower:]' | sort -u)
[ -n "$imports" ] || { echo "FAIL: no import table read from $exe"; exit 1; }
echo "$imports"

system_dlls='advapi32.dll comctl32.dll comdlg32.dll gdi32.dll iphlpapi.dll kernel32.dll
msvcrt.dll ole32.dll oleacc.dll oleaut32.dll rpcrt4.dll setupapi.dll shell32.dll shlwapi.dll
user32.dll uxtheme.dll version.dll winmm.dll winspool.drv ws2_32.dll'
status=0
for dll in $imports; do
    grep -qw -- "$dll" <<<"$system_dlls" || { echo "FAIL: imports $dll"; status=1; }
done
[ $status -eq 0 ] && echo "PASS"
exit $status
