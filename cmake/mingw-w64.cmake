# Cross-compiles for 64-bit Windows with mingw-w64, in the variant with POSIX
# threads (std::thread needs it). By default the programs are linked
# statically, so that they run under Wine without the compiler's DLLs.
#
#   cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DKAVUS_BUILD_UI=OFF
# scripts/windows-check.sh builds GoogleTest for it and runs the tests with Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KAVUS_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KAVUS_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KAVUS_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KAVUS_MINGW_TRIPLE}-windres)

# Libraries built for this target elsewhere (the Qt cache of
# scripts/windows-deps.sh) are roots too, so that find_path and find_library
# see them through CMAKE_PREFIX_PATH.
set(CMAKE_FIND_ROOT_PATH /usr/${KAVUS_MINGW_TRIPLE} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Packages built for this target (GoogleTest) are found through CMAKE_PREFIX_PATH.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# The console links Qt's DLLs, which use the compiler's runtime DLLs; its
# build (and Qt's own) sets KAVUS_MINGW_SHARED_RUNTIME so that the process
# holds one C++ runtime, not a static copy beside the DLL one.
if(NOT KAVUS_MINGW_SHARED_RUNTIME)
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
endif()
# Tests are listed when CTest runs them, under Wine, not while building.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
