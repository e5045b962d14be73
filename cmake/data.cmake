# add_data_files(TARGET file...): turns readable data files (pictures and
# texts, see tools/mkdata.cpp) into C++ sources compiled into TARGET.
function(add_data_files target)
  foreach(source IN LISTS ARGN)
    get_filename_component(stem ${source} NAME)
    set(generated ${CMAKE_CURRENT_BINARY_DIR}/${stem}.cpp)
    add_custom_command(
      OUTPUT ${generated}
      COMMAND mkdata ${CMAKE_CURRENT_SOURCE_DIR}/${source} ${generated}
      DEPENDS mkdata ${CMAKE_CURRENT_SOURCE_DIR}/${source}
      COMMENT "Building data from ${source}")
    target_sources(${target} PRIVATE ${generated})
  endforeach()
endfunction()
