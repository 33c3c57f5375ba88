# CPack project config: run by cpack before it packs. A package whose
# changelog does not open with an entry for its own version would tell the
# board's admin the wrong story, so refuse to build it.

if(CPACK_GENERATOR STREQUAL "DEB")
  set(version "${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
  file(STRINGS "${CPACK_WORDPOST_DEB_CHANGELOG}" top LIMIT_COUNT 1)
  if(NOT top MATCHES "^${CPACK_PACKAGE_NAME} \\(([^)]+)\\) ")
    message(FATAL_ERROR "${CPACK_WORDPOST_DEB_CHANGELOG}: first line is no changelog entry: ${top}")
  endif()
  if(NOT CMAKE_MATCH_1 STREQUAL version)
    message(FATAL_ERROR "${CPACK_WORDPOST_DEB_CHANGELOG}: top entry is ${CMAKE_MATCH_1}, "
                        "the package is ${version}; add an entry for ${version}")
  endif()
endif()
