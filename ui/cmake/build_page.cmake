# Runs "npm run build" in UI_DIR and touches STAMP; says so and does nothing when the
# packages are not installed, so a build without them still succeeds.
if(NOT EXISTS ${UI_DIR}/node_modules)
  message(STATUS "ui: skipping the page build: ui/node_modules is missing (run scripts/setup.sh, which runs npm ci)")
  return()
endif()

execute_process(
  COMMAND ${NPM} run build
  WORKING_DIRECTORY ${UI_DIR}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ui: npm run build failed (${status})")
endif()
file(TOUCH ${STAMP})
