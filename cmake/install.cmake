# Installing like a Unix tool: the programs into bin, their manual pages into
# the man1 section, the README into the package's doc directory. CPack packs
# the same tree into a .deb (cpack -G DEB in the build directory).

include(GNUInstallDirs)

if(TARGET wordpost)
  install(TARGETS wordpost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET msgarea_tool)
  install(TARGETS msgarea_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
foreach(page wordpost.1 msgarea.1)
  if(EXISTS ${PROJECT_SOURCE_DIR}/man/${page})
    install(FILES ${PROJECT_SOURCE_DIR}/man/${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()
if(EXISTS ${PROJECT_SOURCE_DIR}/README.md)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME wordpost)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "turn notices of a word-grid door game as FidoNet stored messages")
set(CPACK_PACKAGE_DESCRIPTION
    "wordpost turns the notification files a word-grid door leaves for each pending
turn into private FTS-0001 stored messages (*.MSG) in a board's e-mail
directory. msgarea posts, lists and shows such messages from the command line.")
set(CPACK_PACKAGE_CONTACT "wordpost maintainers <wordpost@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
find_program(WORDPOST_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(WORDPOST_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()
include(CPack)
