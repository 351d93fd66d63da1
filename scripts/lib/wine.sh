# Sourced by the scripts: the Wine prefix of one build tree, in the environment cmake/wine-env.sh gives.
source "$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/cmake/wine-env.sh"

# dravix_wine_start <build-dir> <win32|win64>: creates the prefix if needed and keeps its wineserver
# running, so that Wine's background processes do not hold ctest's output pipes open.
dravix_wine_start() {
    local top
    top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
    dravix_wine_env "$1/wineprefix" "$2"
    "$top/cmake/wine-prefix" "$WINEPREFIX" "$2" || return 1
    wineserver -p
    timeout 120 wine cmd /c exit </dev/null >/dev/null 2>&1
    return 0
}

dravix_wine_stop() {
    dravix_wine_env "$1/wineprefix" "$2"
    wineserver -k 2>/dev/null
    timeout 60 wineserver -w 2>/dev/null
    return 0
}
