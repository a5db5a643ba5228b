# Fails when a translation file differs from what lupdate makes of the code:
# a text added, changed or removed without `update_translations`.
# -DLUPDATE=<lupdate> -DOPTIONS=<its options> -DSOURCES=<file list>
# -DTS_FILES=<the .ts files in the tree> -DINCLUDE=<include folder> -DWORK=<scratch folder>
foreach(ts IN LISTS TS_FILES)
  get_filename_component(name ${ts} NAME)
  set(copy ${WORK}/${name})
  file(COPY_FILE ${ts} ${copy})
  execute_process(COMMAND ${LUPDATE} ${OPTIONS} -I ${INCLUDE} @${SOURCES} -ts ${copy}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "lupdate failed (${rc}):\n${out}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${ts} ${copy} RESULT_VARIABLE differ)
  if(differ)
    execute_process(COMMAND diff -u ${ts} ${copy} OUTPUT_VARIABLE diff)
    message(FATAL_ERROR "${ts} is out of date with the code; build the target "
      "update_translations and translate what it adds:\n${diff}")
  endif()
endforeach()
