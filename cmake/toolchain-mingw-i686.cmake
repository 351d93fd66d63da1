# 32-bit Windows, cross-compiled with mingw-w64 (posix thread model) and run under wine32.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(DRAVIX_MINGW_TRIPLE i686-w64-mingw32)
set(DRAVIX_WINE_ARCH win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
# SSE2 maths: exact truncations must not depend on x87 excess precision.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
