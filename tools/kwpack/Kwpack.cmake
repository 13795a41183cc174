# kelvar_add_kwp_files(<target> DESTINATION <folder> FILES <name>=<plain file> ...)
# Makes <folder>/<name>.kwp from each plain file with kwpack when it changes,
# and a target that builds them all.
function(kelvar_add_kwp_files target)
  cmake_parse_arguments(K "" "DESTINATION" "FILES" ${ARGN})
  set(outputs)
  foreach(pair IN LISTS K_FILES)
    string(FIND "${pair}" "=" eq)
    string(SUBSTRING "${pair}" 0 ${eq} name)
    math(EXPR start "${eq} + 1")
    string(SUBSTRING "${pair}" ${start} -1 source)
    get_filename_component(source "${source}" ABSOLUTE)
    set(output "${K_DESTINATION}/${name}.kwp")
    add_custom_command(OUTPUT "${output}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${K_DESTINATION}"
      COMMAND kwpack "${source}" "${output}"
      DEPENDS kwpack "${source}"
      COMMENT "Scrambling ${name}.kwp"
      VERBATIM)
    list(APPEND outputs "${output}")
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()
