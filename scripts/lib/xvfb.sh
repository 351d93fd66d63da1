# Sourced by the scripts: gives the run a display. Keeps a display that is already usable; otherwise
# starts a private Xvfb on a free display number and stops it when the script exits.
dravix_start_xvfb() {
    if [ -n "${DISPLAY:-}" ] && command -v xdpyinfo >/dev/null && xdpyinfo >/dev/null 2>&1; then
        DRAVIX_OWN_XVFB=0
        return 0
    fi
    local n
    for n in $(seq 90 140); do
        [ -e "/tmp/.X${n}-lock" ] && continue
        Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
        DRAVIX_XVFB_PID=$!
        local i
        for i in $(seq 1 50); do
            if DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; then
                export DISPLAY=":$n"
                DRAVIX_OWN_XVFB=1
                trap dravix_stop_xvfb EXIT
                return 0
            fi
            kill -0 "$DRAVIX_XVFB_PID" 2>/dev/null || break
            sleep 0.1
        done
        kill "$DRAVIX_XVFB_PID" 2>/dev/null
    done
    echo "could not start Xvfb" >&2
    return 1
}

dravix_stop_xvfb() {
    if [ "${DRAVIX_OWN_XVFB:-0}" = 1 ] && [ -n "${DRAVIX_XVFB_PID:-}" ]; then
        kill "$DRAVIX_XVFB_PID" 2>/dev/null
        wait "$DRAVIX_XVFB_PID" 2>/dev/null
    fi
}
