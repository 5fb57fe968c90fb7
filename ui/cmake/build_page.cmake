# Runs "npm run build" in UI_DIR, writing the page into OUT_DIR, and touches STAMP.
execute_process(
  COMMAND ${NPM} run build -- --outDir ${OUT_DIR} --emptyOutDir
  WORKING_DIRECTORY ${UI_DIR}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ui: npm run build failed (${status})")
endif()
file(TOUCH ${STAMP})
