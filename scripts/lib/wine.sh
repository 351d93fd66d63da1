# Sourced by the scripts: the Wine prefix of one build tree.
# dravix_wine_env <build-dir> <win32|win64>: exports the prefix variables for that tree.
dravix_wine_env() {
    export WINEPREFIX="$1/wineprefix" WINEARCH="$2" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
}

# dravix_wine_start <build-dir> <win32|win64>: creates the prefix if needed and keeps its wineserver
# running, so that Wine's background processes do not hold ctest's output pipes open.
dravix_wine_start() {
    local top
    top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
    dravix_wine_env "$1" "$2"
    "$top/cmake/wine-prefix" "$WINEPREFIX" "$2" || return 1
    wineserver -p
    timeout 120 wine cmd /c exit </dev/null >/dev/null 2>&1
    return 0
}

dravix_wine_stop() {
    dravix_wine_env "$1" "$2"
    wineserver -k 2>/dev/null
    timeout 60 wineserver -w 2>/dev/null
    return 0
}
