# cmake -DFIXTURE=folder -DBUILD=folder -DSOURCE=folder -P build_fixture.cmake: configures
# and builds the fixture project afresh; fails when either step does.
file(REMOVE_RECURSE ${BUILD})
foreach(step configure build)
  if(step STREQUAL configure)
    set(command ${CMAKE_COMMAND} -S ${FIXTURE} -B ${BUILD} -DKABUK_SOURCE_DIR=${SOURCE})
  else()
    set(command ${CMAKE_COMMAND} --build ${BUILD})
  endif()
  execute_process(COMMAND ${command} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the fixture's ${step} failed (${rc})")
  endif()
endforeach()
