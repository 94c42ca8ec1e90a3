# Renders a manual page as plain text: cmake -DGROFF=... -DPAGE=velna.1 -DTEXT=velna.txt -P ...
# (groff writes to standard output only, and a build step cannot redirect on every generator).
execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou -rLL=80n ${PAGE}
  OUTPUT_FILE ${TEXT}.partial RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${TEXT}.partial)
  message(FATAL_ERROR "groff could not render ${PAGE} (status ${status})")
endif()
file(RENAME ${TEXT}.partial ${TEXT})
