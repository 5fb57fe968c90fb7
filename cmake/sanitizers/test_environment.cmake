# Read by CTest before it runs any test of a sanitizer build (cmake/Sanitizers.cmake adds it), so every
# test and every process a test starts (the application in the end-to-end tests among them) runs with
# the suppressions of this folder and these report options. Options already in the environment come
# after ours and so win over them.
function(ostrelle_sanitizer_options name options)
  if(DEFINED ENV{${name}} AND NOT "$ENV{${name}}" STREQUAL "")
    string(APPEND options ":$ENV{${name}}")
  endif()
  set(ENV{${name}} "${options}")
endfunction()

# The end-to-end tests add fast_unwind_on_malloc=0 for the application they start (shell/tests/e2e):
# the GUI libraries are built without frame pointers, and a stack cut short at their first frame could
# be matched to neither their suppressions nor our code. The unit tests load no GUI library and keep
# the fast unwinder, which the slow one would make about fifteen times slower where they allocate much.
ostrelle_sanitizer_options(ASAN_OPTIONS "detect_leaks=1")
ostrelle_sanitizer_options(LSAN_OPTIONS "suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan.supp:print_suppressions=0")
ostrelle_sanitizer_options(UBSAN_OPTIONS "print_stacktrace=1")
# ignore_noninstrumented_modules: the C library calls of libraries built without ThreadSanitizer (GLib,
# GTK, WebKit, JavaScriptCore, fontconfig) are not checked; ours are.
ostrelle_sanitizer_options(TSAN_OPTIONS
  "suppressions=${CMAKE_CURRENT_LIST_DIR}/tsan.supp:ignore_noninstrumented_modules=1:second_deadlock_stack=1:print_suppressions=0")
