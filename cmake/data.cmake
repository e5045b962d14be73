# add_data_files(TARGET file...): turns readable data files (pictures and
# texts, see tools/mkdata.cpp) into C++ sources compiled into TARGET, each
# with a header beside it that declares the arrays and their sizes. The
# headers are included by their place in the build tree, the way sources are
# by theirs: "infoview/opening_picture.dat.h".
function(add_data_files target)
  foreach(source IN LISTS ARGN)
    get_filename_component(stem ${source} NAME)
    set(generated ${CMAKE_CURRENT_BINARY_DIR}/${stem}.cpp)
    set(generated_header ${CMAKE_CURRENT_BINARY_DIR}/${stem}.h)
    add_custom_command(
      OUTPUT ${generated} ${generated_header}
      COMMAND mkdata ${CMAKE_CURRENT_SOURCE_DIR}/${source} ${generated} ${generated_header}
      DEPENDS mkdata ${CMAKE_CURRENT_SOURCE_DIR}/${source}
      COMMENT "Building data from ${source}")
    target_sources(${target} PRIVATE ${generated} ${generated_header})
  endforeach()
  target_include_directories(${target} PUBLIC ${CMAKE_BINARY_DIR})
endfunction()
