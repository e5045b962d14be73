# The music player, included by infoview/CMakeLists.txt.
add_library(infoview_music STATIC ${CMAKE_CURRENT_LIST_DIR}/music_player.cpp)
target_link_libraries(infoview_music PUBLIC console)
