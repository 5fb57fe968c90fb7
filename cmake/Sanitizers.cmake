# OSTRELLE_SANITIZE=address,undefined or thread applies to every target of the build.
if(OSTRELLE_SANITIZE)
  string(REPLACE "," ";" _ostrelle_sanitizers "${OSTRELLE_SANITIZE}")
  foreach(_s IN LISTS _ostrelle_sanitizers)
    if(NOT _s MATCHES "^(address|undefined|thread|leak)$")
      message(FATAL_ERROR "Unknown sanitizer '${_s}' in OSTRELLE_SANITIZE")
    endif()
  endforeach()
  if("thread" IN_LIST _ostrelle_sanitizers AND "address" IN_LIST _ostrelle_sanitizers)
    message(FATAL_ERROR "ThreadSanitizer cannot be combined with AddressSanitizer")
  endif()
  set(_flags "-fsanitize=${OSTRELLE_SANITIZE}" -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_compile_options(${_flags})
  add_link_options(${_flags})
endif()

# Tests of a sanitizer build run with the suppressions of cmake/sanitizers/ (third-party libraries
# only) and its report options: CTest reads the script before the first test.
if(OSTRELLE_SANITIZE AND OSTRELLE_BUILD_TESTS)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES
    ${CMAKE_CURRENT_LIST_DIR}/sanitizers/test_environment.cmake)
endif()
