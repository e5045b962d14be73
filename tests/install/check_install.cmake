# Installs the build into a fresh prefix as a user would, then checks that
# every file is where a packager and the man command look for it.
#   cmake -DBUILD=<build dir> -DSOURCE=<source dir> -DPREFIX=<scratch> -P check_install.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${out}")
endif()

set(problems "")
foreach(program infoview reqform)
  set(path ${PREFIX}/bin/${program})
  if(NOT EXISTS ${path} OR IS_DIRECTORY ${path})
    string(APPEND problems "missing ${path}\n")
    continue()
  endif()
  # Started from its installed place with no usable terminal, the program
  # must load and answer with its one line, not fail to start.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env TERM=dumb ${path}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 1 OR NOT err MATCHES "^${program}: needs a terminal")
    string(APPEND problems "${path} ran with status ${status} and said: ${err}\n")
  endif()
  set(page ${PREFIX}/share/man/man1/${program}.1)
  if(NOT EXISTS ${page})
    string(APPEND problems "missing ${page}\n")
  else()
    file(READ ${page} installed)
    file(READ ${SOURCE}/man/${program}.1 shipped)
    if(NOT installed STREQUAL shipped)
      string(APPEND problems "${page} differs from man/${program}.1\n")
    endif()
  endif()
endforeach()

# The song as a plain file any HSC player can open: no link into the build
# tree, the very bytes the program plays, and a size the common loaders
# accept (instruments and order list at least, and at most 50 patterns).
set(song ${PREFIX}/share/infoview/show_song.hsc)
if(NOT EXISTS ${song} OR IS_SYMLINK ${song} OR IS_DIRECTORY ${song})
  string(APPEND problems "${song} is missing or not an ordinary file\n")
else()
  file(SHA256 ${song} installed)
  file(SHA256 ${BUILD}/infoview/show_song.hsc built)
  if(NOT installed STREQUAL built)
    string(APPEND problems "${song} is not the song the build made\n")
  endif()
  file(SIZE ${song} size)
  if(size LESS 2739 OR size GREATER 59188)
    string(APPEND problems "${song} has ${size} bytes, more or less than an HSC song has\n")
  endif()
endif()

if(problems)
  message(FATAL_ERROR "install into ${PREFIX}:\n${problems}")
endif()
file(REMOVE_RECURSE ${PREFIX})
