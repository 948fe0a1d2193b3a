# cmake -DFIXTURE=folder -DBUILD=folder -DSOURCE=folder -P build_fixture.cmake: configures
# and builds the fixture project afresh; fails when either step does.
function(step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the fixture's ${what} failed (${rc})")
  endif()
endfunction()

file(REMOVE_RECURSE ${BUILD})
step(configure ${CMAKE_COMMAND} -S ${FIXTURE} -B ${BUILD} -DKABUK_SOURCE_DIR=${SOURCE})
step(build ${CMAKE_COMMAND} --build ${BUILD})
