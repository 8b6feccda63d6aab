# Flags shared by every configuration. Results must not depend on FMA
# contraction, and every build is warning-clean.
add_compile_options(-ffp-contract=off -Wall -Wextra -Werror)

# "Release" is optimised with assertions left on (no -DNDEBUG): the native
# libraries are the ones the tests, the demo and the benchmarks run.
set(CMAKE_C_FLAGS_RELEASE "-O2" CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS_RELEASE "-O2" CACHE STRING "" FORCE)

# Line tables (-g1) are enough for the sanitizers' reports (function, file,
# line) and build a third faster than full debug information.
set(_qsm_asan "-O1 -g1 -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined")
set(CMAKE_C_FLAGS_ASAN "${_qsm_asan}" CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS_ASAN "${_qsm_asan}" CACHE STRING "" FORCE)
set(CMAKE_EXE_LINKER_FLAGS_ASAN "-fsanitize=address,undefined" CACHE STRING "" FORCE)
set(CMAKE_SHARED_LINKER_FLAGS_ASAN "-fsanitize=address,undefined" CACHE STRING "" FORCE)
set(CMAKE_MODULE_LINKER_FLAGS_ASAN "-fsanitize=address,undefined" CACHE STRING "" FORCE)
