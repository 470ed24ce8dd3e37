# Embeds resource files into a generated C++ table, byte for byte.
# The manifest holds one line per resource: "<id> <name> <file below BASE_DIR>";
# blank lines and lines starting with "#" are ignored.
set(GALLERY_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_resources_run.cmake)

function(gallery_embed_resources)
  cmake_parse_arguments(ARG "" "OUTPUT;MANIFEST;BASE_DIR;TABLE" "" ${ARGN})
  file(STRINGS ${ARG_MANIFEST} lines)
  set(deps ${ARG_MANIFEST} ${GALLERY_EMBED_SCRIPT})
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*([0-9]+)[ \t]+([^ \t]+)[ \t]+([^ \t]+)")
      list(APPEND deps ${ARG_BASE_DIR}/${CMAKE_MATCH_3})
    endif()
  endforeach()
  add_custom_command(OUTPUT ${ARG_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -DMANIFEST=${ARG_MANIFEST} -DBASE_DIR=${ARG_BASE_DIR}
            -DOUTPUT=${ARG_OUTPUT} -DTABLE=${ARG_TABLE} -P ${GALLERY_EMBED_SCRIPT}
    DEPENDS ${deps}
    COMMENT "Embedding resources of ${ARG_MANIFEST}")
endfunction()
