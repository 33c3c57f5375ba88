# Installing like a Unix tool: the programs into bin, their manual pages
# (gzipped) into the man1 section, the README, copyright and changelog into
# the package's doc directory. CPack packs the same tree into a .deb (cpack -G
# DEB in the build directory); scripts/check-package runs lintian on it.

include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/gzip.cmake)

# Directories 0755 whatever the umask of whoever builds the package.
set(WORDPOST_DIR_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${WORDPOST_DIR_PERMISSIONS})
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${WORDPOST_DIR_PERMISSIONS})

set(programs)
foreach(target wordpost msgarea_tool)
  if(TARGET ${target})
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    list(APPEND programs $<TARGET_FILE_NAME:${target}>)
  endif()
endforeach()
# A plain strip (CPack's, install --strip) keeps the compiler's .comment and
# .note sections, which no one on the board reads: drop them as dh_strip does.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(program ${programs})
      execute_process(
        COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
        COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()")

set(compressed)
foreach(page wordpost.1 msgarea.1)
  if(EXISTS ${PROJECT_SOURCE_DIR}/man/${page})
    wordpost_gzip(${PROJECT_SOURCE_DIR}/man/${page} ${page} gz)
    install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    list(APPEND compressed ${gz})
  endif()
endforeach()
set(WORDPOST_DEB_CHANGELOG ${PROJECT_SOURCE_DIR}/packaging/changelog)
wordpost_gzip(${WORDPOST_DEB_CHANGELOG} changelog.Debian gz)
install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_DOCDIR})
list(APPEND compressed ${gz})
add_custom_target(wordpost_compressed_docs ALL DEPENDS ${compressed})

install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(EXISTS ${PROJECT_SOURCE_DIR}/README.md)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME wordpost)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The Debian revision: bump it (with a packaging/changelog entry) when only
# the packaging changes.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "post turn notices of a word-grid door game as FidoNet stored messages")
set(CPACK_PACKAGE_DESCRIPTION
    "wordpost turns the notification files a word-grid door leaves for each pending
turn into private FTS-0001 stored messages (*.MSG) in a board's e-mail
directory. msgarea posts, lists and shows such messages from the command line.")
set(CPACK_PACKAGE_CONTACT "wordpost developers <wordpost@example.org>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
# Where FidoNet mail tools live in the archive.
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
find_program(WORDPOST_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(WORDPOST_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()
set(CPACK_WORDPOST_DEB_CHANGELOG ${WORDPOST_DEB_CHANGELOG})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/deb-changelog-check.cmake)
include(CPack)
