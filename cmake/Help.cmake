# kavus.chm, the help the console opens beside its program file, compiled
# from docs/help/ (kavus.hhp lists the pages, toc.hhc is the table of
# contents) when chmcmd, the Free Pascal CHM compiler, is there. Without it
# the target says so and the programs build all the same.
find_program(KAVUS_CHMCMD chmcmd)
find_program(KAVUS_ICONV iconv)
set(KAVUS_HELP_SOURCE_DIR ${CMAKE_SOURCE_DIR}/docs/help)
set(KAVUS_HELP_FILE ${CMAKE_BINARY_DIR}/help/kavus.chm)
file(GLOB_RECURSE _help_sources CONFIGURE_DEPENDS ${KAVUS_HELP_SOURCE_DIR}/*)
if(KAVUS_CHMCMD AND KAVUS_ICONV)
  # Compiled in a copy: chmcmd writes beside the project file.
  set(_stage ${CMAKE_BINARY_DIR}/help/pages)
  add_custom_command(OUTPUT ${KAVUS_HELP_FILE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_stage}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${KAVUS_HELP_SOURCE_DIR} ${_stage}
    COMMAND ${CMAKE_COMMAND} -DICONV=${KAVUS_ICONV} -DSOURCE=${KAVUS_HELP_SOURCE_DIR}/toc.hhc
            -DTARGET=${_stage}/toc.hhc -P ${CMAKE_SOURCE_DIR}/cmake/HelpToc.cmake
    COMMAND ${CMAKE_COMMAND} -E chdir ${_stage} ${KAVUS_CHMCMD} kavus.hhp > ${CMAKE_BINARY_DIR}/help/chmcmd.log 2>&1
    COMMAND ${CMAKE_COMMAND} -E rename ${_stage}/kavus.chm ${KAVUS_HELP_FILE}
    DEPENDS ${_help_sources} ${CMAKE_SOURCE_DIR}/cmake/HelpToc.cmake
    COMMENT "kavus.chm from docs/help")
  add_custom_target(kavus_help ALL DEPENDS ${KAVUS_HELP_FILE})
  # Beside the program, where the console looks for it; a Linux desktop
  # has no viewer of it, so it is installed only on Windows.
  if(WIN32)
    install(FILES ${KAVUS_HELP_FILE} DESTINATION bin)
  endif()
else()
  add_custom_target(kavus_help COMMAND ${CMAKE_COMMAND} -E echo "kavus.chm not built: install fp-utils (chmcmd) and iconv")
endif()
