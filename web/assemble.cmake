cmake_minimum_required(VERSION 3.25)
# Puts the worker and the core into the page template: one file, which
# runs from disk with nothing else beside it.
file(READ ${TEMPLATE} page)
file(READ ${WORKER} worker)
file(READ ${CORE} core)
set(script "${core}\n${worker}")
string(FIND "${script}" "</script" closing)
if(NOT closing EQUAL -1)
  message(FATAL_ERROR "the worker's script holds </script and cannot go into the page")
endif()
string(REPLACE "@WORKER@" "${script}" page "${page}")
string(REPLACE "@VERSION@" "${VERSION}" page "${page}")
file(WRITE ${OUTPUT} "${page}")
