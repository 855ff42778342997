# SPDX-License-Identifier: MIT
# The Windows release: one folder holding hexsys.exe, the README, the licence,
# the manual page as HTML, which a Windows user opens in a browser, the
# browser page, where its tools are installed, and the example sources.
#   cd build-windows && cpack -G ZIP    ->    hexsys-VERSION-win64.zip
install(TARGETS hexsys RUNTIME DESTINATION .)
# README.txt is written for Windows users, as plain text with CR LF line ends.
configure_file(${CMAKE_CURRENT_LIST_DIR}/windows/README.txt.in ${PROJECT_BINARY_DIR}/README.txt
               @ONLY NEWLINE_STYLE CRLF)
install(FILES ${PROJECT_BINARY_DIR}/README.txt DESTINATION .)
install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
# The sample sources that README.txt's examples convert.
install(DIRECTORY examples/ DESTINATION examples FILES_MATCHING PATTERN "*.s19")

find_program(HEXSYS_MANDOC mandoc)
if(HEXSYS_MANDOC)
  # hexsys.html is the browser page (cmake/WebPage.cmake).
  set(manual_html ${PROJECT_BINARY_DIR}/hexsys-manual.html)
  add_custom_command(OUTPUT ${manual_html}
    COMMAND ${CMAKE_COMMAND} -DMANDOC=${HEXSYS_MANDOC} -DPAGE=${PROJECT_SOURCE_DIR}/man/hexsys.1
            -DHTML=${manual_html} -P ${CMAKE_CURRENT_LIST_DIR}/render_manual.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/man/hexsys.1 ${CMAKE_CURRENT_LIST_DIR}/render_manual.cmake
    COMMENT "Rendering the manual page as HTML")
  add_custom_target(manual_html ALL DEPENDS ${manual_html})
  install(FILES ${manual_html} DESTINATION .)
else()
  # The program and its tests build without it; the release, which must hold
  # the manual, fails when it is made (cpack, cmake --install).
  set(no_mandoc "mandoc not found (Debian: apt-get install mandoc): the Windows release needs it for the manual page as HTML; install it and run cmake again")
  message(WARNING "${no_mandoc}")
  install(CODE "message(FATAL_ERROR \"${no_mandoc}\")")
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME hexsys)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME hexsys-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON)
include(CPack)
