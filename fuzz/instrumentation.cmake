# Included by the top-level CMakeLists.txt when OSTRELLE_FUZZ is on, before any library is added: every
# library of the build gets libFuzzer's coverage instrumentation, AddressSanitizer and UBSan, so that what a
# target reaches is both guided and checked. The targets themselves link libFuzzer (fuzz/CMakeLists.txt).
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT CMAKE_C_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "OSTRELLE_FUZZ needs clang (libFuzzer): configure with CC=clang CXX=clang++ "
                      "(scripts/fuzz.sh does; scripts/setup.sh installs clang-14 and libclang-rt-14-dev)")
endif()
if(OSTRELLE_SANITIZE)
  message(FATAL_ERROR "OSTRELLE_FUZZ brings its own sanitizers (address,undefined); leave OSTRELLE_SANITIZE empty")
endif()

# Nothing but the fuzz targets and the libraries they link.
set(OSTRELLE_BUILD_TESTS OFF)
set(OSTRELLE_BUILD_BENCHMARKS OFF)

set(_ostrelle_fuzz_flags -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
    -fno-omit-frame-pointer -gline-tables-only)
# -UNDEBUG: the JSON library checks its own preconditions with assert, in the build type's NDEBUG too.
add_compile_options(${_ostrelle_fuzz_flags} -UNDEBUG)
add_link_options(-fsanitize=address,undefined)
