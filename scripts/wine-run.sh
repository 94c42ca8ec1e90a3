#!/usr/bin/env bash
# Runs a Windows program under Wine as a test runner needs it: Wine's messages off, and its crash
# debugger off, so that a crash fails (exit code 5) instead of printing registers to the program's
# standard output and passing. WINEPREFIX comes from the caller (scripts/test-windows.sh).
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winedbg.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
exec /usr/lib/wine/wine64 "$@"
