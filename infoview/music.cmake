# The music player and the built-in song, included by infoview/CMakeLists.txt.
# The song's score is compiled by mkhsc into show_song (a C++ source), a
# header of its sizes beside it, and a plain show_song.hsc that any HSC player
# can load.
set(show_song_score ${CMAKE_CURRENT_LIST_DIR}/show_song.score)
set(show_song_cpp ${CMAKE_CURRENT_BINARY_DIR}/show_song.cpp)
set(show_song_sizes ${CMAKE_CURRENT_BINARY_DIR}/show_song_sizes.h)
set(show_song_hsc ${CMAKE_CURRENT_BINARY_DIR}/show_song.hsc)
add_custom_command(
  OUTPUT ${show_song_cpp} ${show_song_sizes} ${show_song_hsc}
  COMMAND mkhsc ${show_song_score} ${show_song_cpp} ${show_song_sizes} ${show_song_hsc}
  DEPENDS mkhsc ${show_song_score}
  COMMENT "Building the song from show_song.score")
add_custom_target(show_song_files DEPENDS ${show_song_cpp} ${show_song_sizes} ${show_song_hsc})

# What infoview/show_song.h needs: the sizes header, included by its place in
# the build tree ("infoview/show_song_sizes.h") and built before whatever
# includes it, in any directory.
add_library(show_song_header INTERFACE)
target_include_directories(show_song_header INTERFACE ${CMAKE_BINARY_DIR})
add_dependencies(show_song_header show_song_files)

pkg_check_modules(MUSIC_LIBS REQUIRED IMPORTED_TARGET adplug sdl2)
add_library(infoview_music STATIC
  ${CMAKE_CURRENT_LIST_DIR}/music_player.cpp
  ${CMAKE_CURRENT_LIST_DIR}/opl_chip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/song_loader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/song_renderer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound_output.cpp
  ${show_song_cpp})
target_link_libraries(infoview_music PUBLIC console show_song_header PkgConfig::MUSIC_LIBS)
install(FILES ${show_song_hsc} DESTINATION ${CMAKE_INSTALL_DATADIR}/infoview)
