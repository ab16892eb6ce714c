# Builds the page with Vite into DIST_DIR, then writes the C++ source that embeds it.
# Called by ui/CMakeLists.txt with -DUI_DIR= -DDIST_DIR= -DOUT_CPP= -DICON= -DNPM= -DNODE=
# and the environment variable CORVIX_DOWNLOAD_URL already set.
# npm ci again whenever the lock file changed since the last install (a pulled dependency), not only
# on the first build.
set(installed_lock "${UI_DIR}/node_modules/.package-lock.json")
if(NOT EXISTS "${installed_lock}" OR "${UI_DIR}/package-lock.json" IS_NEWER_THAN "${installed_lock}")
  execute_process(COMMAND "${NPM}" ci WORKING_DIRECTORY "${UI_DIR}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "npm ci failed (${rc})")
  endif()
endif()
execute_process(COMMAND "${NPM}" run build -- --outDir "${DIST_DIR}" --emptyOutDir
                WORKING_DIRECTORY "${UI_DIR}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "npm run build failed (${rc})")
endif()
execute_process(COMMAND "${NODE}" "${UI_DIR}/tools/embed-page-files.mjs" "${DIST_DIR}" "${OUT_CPP}" "${ICON}"
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "embedding the page failed (${rc})")
endif()
