# Writes HEAD's commit to SAIDA, leaving the file alone when it is unchanged
# (its time then stays, and what depends on it is not built again).
execute_process(COMMAND ${GIT} -C ${ORIGEM} rev-parse -q HEAD
                OUTPUT_VARIABLE atual OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
set(anterior "")
if(EXISTS ${SAIDA})
  file(READ ${SAIDA} anterior)
endif()
if(NOT anterior STREQUAL atual OR NOT EXISTS ${SAIDA})
  file(WRITE ${SAIDA} "${atual}")
endif()
