#!/bin/bash
# The programs carry nothing of the test machine: no symbol that the test
# machine's library defines appears in either program.
# usage: no_test_machine.sh TEST_MACHINE_LIBRARY PROGRAM...
set -euo pipefail
library=$1
shift
command -v nm >/dev/null || { echo "nm is missing"; exit 77; }

# The library's own symbols of the project's namespace (code and data it defines).
nm -C --defined-only "$library" | awk '$2 ~ /^[TtWwVvDdBbRr]$/ { $1 = ""; $2 = ""; sub(/^  /, ""); print }' |
    grep '^kaz::' | sort -u >"${TMPDIR:-/tmp}/kaz_test_machine_symbols.$$"
trap 'rm -f "${TMPDIR:-/tmp}/kaz_test_machine_symbols.$$"' EXIT
count=$(wc -l <"${TMPDIR:-/tmp}/kaz_test_machine_symbols.$$")
if [ "$count" -lt 10 ]; then
    echo "only $count symbols found in $library: the check would prove nothing"
    exit 1
fi

status=0
for program in "$@"; do
    found=$(nm -C "$program" | awk '{ $1 = ""; $2 = ""; sub(/^  /, ""); print }' |
        grep -Fx -f "${TMPDIR:-/tmp}/kaz_test_machine_symbols.$$" || true)
    named=$(nm -C "$program" | grep -E 'TestMachine|MachineStalled|TraceEntry|flags_after_round_trip' || true)
    if [ -n "$found$named" ]; then
        echo "$(basename "$program") carries test machine symbols:"
        printf '%s\n%s\n' "$found" "$named" | sed '/^$/d' | head -20
        status=1
    else
        echo "$(basename "$program"): no test machine symbol"
    fi
done
exit $status
