# Sourced by every script that runs Wine: the one place that says how. No script sets a Wine variable
# of its own.
#
# dravix_wine_env <prefix> <win32|win64>: a private prefix, no debug output, and no Mono or Gecko
# installer dialogs (nothing here needs .NET or HTML).
dravix_wine_env() {
    export WINEPREFIX="$1" WINEARCH="$2" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
}

# The 64-bit loader itself: Debian's `wine` wrapper starts the 32-bit program of a name (cscript, reg)
# even in a 64-bit prefix, this one the 64-bit program.
DRAVIX_WINE64=${DRAVIX_WINE64:-/usr/lib/wine/wine64}
