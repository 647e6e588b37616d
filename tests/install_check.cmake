# Installs the build into a fresh prefix and runs the installed program from
# a folder of its own, away from the build and the sources: it must be there
# and run a short case to its end.
#   cmake -DBUILD_DIR=... -DPREFIX=... -DMESHGEN=... -P install_check.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}${err}")
endif()
set(dg "${PREFIX}/bin/dg")
if(NOT EXISTS "${dg}")
  message(FATAL_ERROR "cmake --install put no program at ${dg}:\n${out}")
endif()
set(run "${PREFIX}/run here")
file(MAKE_DIRECTORY "${run}")
execute_process(COMMAND "${MESHGEN}" tri 4 4 0 1 0 1 square.msh WORKING_DIRECTORY "${run}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the mesh generator failed (${rc})")
endif()
execute_process(COMMAND "${dg}" square.msh -problem 14 -tend 0.02 -outputdt 0.01 WORKING_DIRECTORY "${run}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err INPUT_FILE /dev/null)
if(NOT rc EQUAL 0 OR NOT out MATCHES "DG finishes\n")
  message(FATAL_ERROR "the installed program failed (${rc}):\n${out}${err}")
endif()
if(NOT EXISTS "${run}/DG.log" OR NOT EXISTS "${run}/burgers-sample1function.pos")
  message(FATAL_ERROR "the installed program wrote no DG.log or views in ${run}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
