# Writes the help's table of contents in Windows-1251: the help viewer reads
# a contents file in the code page of the help's language (Russian), whatever
# charset it declares, so a UTF-8 one shows every Cyrillic name garbled.
#   cmake -DICONV=... -DSOURCE=toc.hhc -DTARGET=... -P HelpToc.cmake
file(READ "${SOURCE}" toc)
string(REPLACE "charset=utf-8" "charset=windows-1251" toc "${toc}")
file(WRITE "${TARGET}.utf8" "${toc}")
execute_process(COMMAND "${ICONV}" -f UTF-8 -t CP1251 "${TARGET}.utf8" OUTPUT_FILE "${TARGET}" RESULT_VARIABLE status)
file(REMOVE "${TARGET}.utf8")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${SOURCE} holds a letter that Windows-1251 has not")
endif()
