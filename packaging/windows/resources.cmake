# The Windows programs' resources: the project's icon (drawn by
# tools/draw_icon.py), version information from the project's version, and a
# manifest. windres (MinGW) embeds all three from the .rc; with MSVC the
# manifest goes to the linker, which would otherwise make one of its own.
enable_language(RC)

function(velmora_windows_resources target description)
  set(VELMORA_RESOURCE_NAME ${target})
  set(VELMORA_RESOURCE_DESCRIPTION "${description}")
  set(VELMORA_RESOURCE_ICON "${PROJECT_SOURCE_DIR}/packaging/windows/velmora.ico")
  set(parts ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR})
  foreach(part IN ITEMS ${PROJECT_VERSION_PATCH} ${PROJECT_VERSION_TWEAK})
    list(APPEND parts ${part})
  endforeach()
  list(LENGTH parts count)
  while(count LESS 4)
    list(APPEND parts 0)
    math(EXPR count "${count} + 1")
  endwhile()
  list(JOIN parts "," VELMORA_RESOURCE_VERSION_COMMAS)
  list(JOIN parts "." VELMORA_RESOURCE_VERSION4)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/windows/${target})
  set(VELMORA_RESOURCE_MANIFEST "${out}.manifest")
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.manifest.in ${out}.manifest @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.rc.in ${out}.rc @ONLY)
  target_sources(${target} PRIVATE ${out}.rc)
  if(MSVC)
    target_sources(${target} PRIVATE ${out}.manifest)
  else()
    set_source_files_properties(${out}.rc PROPERTIES COMPILE_DEFINITIONS VELMORA_EMBED_MANIFEST
                                OBJECT_DEPENDS "${VELMORA_RESOURCE_ICON};${out}.manifest")
  endif()
endfunction()
