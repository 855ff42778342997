# SPDX-License-Identifier: MIT
# cmake -DMANDOC=mandoc -DPAGE=hexsys.1 -DHTML=hexsys.html -P render_manual.cmake
# Renders the manual page as one self-contained HTML file.
execute_process(COMMAND ${MANDOC} -T html ${PAGE} OUTPUT_FILE ${HTML} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${HTML})
  message(FATAL_ERROR "mandoc could not render ${PAGE}")
endif()
