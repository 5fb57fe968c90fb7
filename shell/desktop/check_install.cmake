# cmake -DBUILD_DIR=<build> -DPREFIX=<scratch prefix> -P check_install.cmake
# Installs the build into PREFIX (emptied first) and checks the installed tree.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${output}")
endif()

set(entry share/applications/com.ostrelle.Ostrelle.desktop)
set(icon share/icons/hicolor/scalable/apps/com.ostrelle.Ostrelle.svg)
set(expected bin/ostrelle ${entry} ${icon})
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT installed)
list(SORT expected)
if(NOT installed STREQUAL expected)
  string(REPLACE ";" "\n  " installed_lines "${installed}")
  message(FATAL_ERROR "The install holds:\n  ${installed_lines}\nexpected only: ${expected}")
endif()

execute_process(COMMAND test -x "${PREFIX}/bin/ostrelle" RESULT_VARIABLE not_executable)
if(NOT not_executable EQUAL 0)
  message(FATAL_ERROR "${PREFIX}/bin/ostrelle is not executable")
endif()
# Every shared library it needs is found without the build tree.
execute_process(COMMAND ldd "${PREFIX}/bin/ostrelle" OUTPUT_VARIABLE libraries RESULT_VARIABLE ldd_status)
if(NOT ldd_status EQUAL 0 OR libraries MATCHES "not found")
  message(FATAL_ERROR "ldd ${PREFIX}/bin/ostrelle:\n${libraries}")
endif()

# The entry starts the installed program by name and names the installed icon.
file(READ "${PREFIX}/${entry}" text)
foreach(line "Type=Application" "Name=Ostrelle" "Exec=ostrelle" "Icon=com.ostrelle.Ostrelle"
             "Categories=Science;Education;")
  string(FIND "\n${text}" "\n${line}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${entry} has no line \"${line}\":\n${text}")
  endif()
endforeach()
if(NOT text MATCHES "\nComment=[^\n]+\n")
  message(FATAL_ERROR "${entry} has no Comment:\n${text}")
endif()

find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
if(DESKTOP_FILE_VALIDATE)
  execute_process(COMMAND "${DESKTOP_FILE_VALIDATE}" "${PREFIX}/${entry}"
    RESULT_VARIABLE invalid OUTPUT_VARIABLE report ERROR_VARIABLE report)
  if(NOT invalid EQUAL 0)
    message(FATAL_ERROR "desktop-file-validate ${entry}:\n${report}")
  endif()
  message(STATUS "desktop-file-validate: ${entry} is valid ${report}")
else()
  message(STATUS "desktop-file-validate is not installed: the entry's syntax is not validated")
endif()
message(STATUS "Installed ${expected} into ${PREFIX}")
