# Debian wants manual pages and changelogs compressed at the highest level
# and without the file's name or time in the header (gzip -9n), so that the
# same sources always give the same package bytes.

find_program(WORDPOST_GZIP gzip REQUIRED)

# wordpost_gzip(<source> <name> <out-var>): at build time, writes
# <build>/packaging/<name>.gz from <source>; <out-var> gets its path.
function(wordpost_gzip src name out_var)
  set(plain ${PROJECT_BINARY_DIR}/packaging/${name})
  add_custom_command(OUTPUT ${plain}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${src} ${plain}
    COMMAND ${WORDPOST_GZIP} -9nf ${plain}
    DEPENDS ${src}
    COMMENT "gzip -9n ${name}"
    VERBATIM)
  set(${out_var} ${plain}.gz PARENT_SCOPE)
endfunction()
