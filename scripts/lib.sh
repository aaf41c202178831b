# Shared by the scripts, sourced and never run: how a script gets root, the
# rule for warnings, and its stages with their times.

# Warnings are errors only where the toolchain is known, under CI (CI set to
# anything): a newer compiler or Qt than the tested ones may warn about what
# they did not, and a user's build should not stop for it.
warnings_are_errors() { [ -n "${CI:-}" ]; }
# The same rule as a CMake option, for a configuration of its own.
werror_option() {
    if warnings_are_errors; then echo -DROTAVUE_WERROR=ON; else echo -DROTAVUE_WERROR=OFF; fi
}

# How many tests run at once. Most of them wait (on timers, a bus, a broker,
# the wire's 640 ms per command) far more than they compute, so four to a
# core keep the machine busy; none of them measures time against a bound
# that a busy machine would miss (the benchmarks that do run alone).
test_jobs() { echo $(($(nproc) * 4)); }

# Ends the script unless it runs as root: `need_root "cross-build.sh"`.
need_root() {
    [ "$(id -u)" -eq 0 ] || { echo "$1: needs root" >&2; exit 1; }
}
# Runs a command as root: as it is when this is root already, else through sudo.
as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# A named step of a script, timed: `stage NAME COMMAND [ARG...]`. A failing
# command ends the script as it would without the stage. The times go to a
# table that a script run inside another's stage shares with it (the file
# in STAGE_TIMES), its rows indented under that stage's; `stage_table`
# prints it, and the script that began the table removes it then.
stage_depth=${STAGE_DEPTH:-0}
stage_now=""
stage() {
    local name=$1 started=$SECONDS at
    shift
    if [ -z "${STAGE_TIMES:-}" ]; then
        STAGE_TIMES=$(mktemp)
        export STAGE_TIMES
        stage_owner=yes
    fi
    at=$(wc -l <"$STAGE_TIMES")
    echo "== $name"
    stage_now=$name
    STAGE_DEPTH=$((stage_depth + 1)) "$@"
    stage_now=""
    local took=$((SECONDS - started)) row
    row=$(printf '%6d s  %*s%s' "$took" $((2 * stage_depth)) "" "$name")
    # What a script run by this stage timed is in the table already: this row goes above it.
    { head -n "$at" "$STAGE_TIMES"; echo "$row"; tail -n +"$((at + 1))" "$STAGE_TIMES"; } >"$STAGE_TIMES.new"
    mv "$STAGE_TIMES.new" "$STAGE_TIMES"
    echo "== $name: $took s"
}
# The table so far, and the stage that was running if the script stops in one
# (call it from the script's EXIT trap). Only the script that began the table
# prints it.
stage_table() {
    [ "${stage_owner:-}" = yes ] && [ -f "$STAGE_TIMES" ] || return 0
    echo "== stage times"
    cat "$STAGE_TIMES"
    [ -z "$stage_now" ] || echo "stopped in: $stage_now"
    echo "== all: $SECONDS s"
    rm -f "$STAGE_TIMES"
}
