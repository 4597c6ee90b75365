#!/bin/sh
# Fails when a library holds a variable the program can write at file or
# function scope (.data, .bss and their per-symbol and thread-local forms):
# what one machine or one debugger window needs lives in its own records, so
# two of them can run side by side. Read-only tables the loader relocates
# (.data.rel.ro), the compiler's own exception-handling pointers and the
# sanitizers' markers pass.
# usage: writable_state.sh LIBRARY.a...
status=0
for library in "$@"; do
    found=$(objdump -t "$library" | awk '
        NF >= 6 && $3 == "O" || NF >= 6 && $2 == "O" {
            section = ($3 == "O") ? $4 : $3
            name = $NF
            if (section ~ /^\.data\.rel\.ro/) next
            if (name ~ /^DW\.ref\./) next
            if (name ~ /^(__odr_asan|___asan_gen|__asan|__sancov|__tsan)/) next
            if (section ~ /^\.(data|bss|tdata|tbss)(\.|$)/) print section, name
        }')
    if [ -n "$found" ]; then
        echo "$library holds writable variables:"
        echo "$found" | c++filt
        status=1
    fi
done
exit $status
