# WebAssembly through emscripten: its own toolchain file (Debian's package by default; another install
# is named with -DDRAVIX_EMSCRIPTEN_TOOLCHAIN=...). It reports an x86 processor, so the build tells
# wasm apart by EMSCRIPTEN, never by CMAKE_SYSTEM_PROCESSOR.
set(DRAVIX_EMSCRIPTEN_TOOLCHAIN /usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake
    CACHE FILEPATH "emscripten's CMake toolchain file")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DRAVIX_EMSCRIPTEN_TOOLCHAIN)
include(${DRAVIX_EMSCRIPTEN_TOOLCHAIN})

# emscripten's linker runs its JavaScript optimiser under node, which finds Debian's acorn through
# NODE_PATH.
set(DRAVIX_NODE_PATH /usr/share/nodejs CACHE PATH "node's module folder that holds acorn")
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${DRAVIX_NODE_PATH})
set(CMAKE_C_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${DRAVIX_NODE_PATH})
