# 64-bit Windows, cross-compiled with mingw-w64 (posix thread model) and run under wine64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(DRAVIX_MINGW_TRIPLE x86_64-w64-mingw32)
set(DRAVIX_WINE_ARCH win64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
