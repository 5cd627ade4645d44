# The versions of fylk from the file VERSIONS at the top of the tree (the one
# place of every version), for the main build and the fuzz build alike.
#
# Including this file sets FYLK_VERSION (the package), FYLK_ABI_VERSION (the
# SONAME of the shared libraries: libfylkold.so.<abi>), FYLK_FYLKOLD_VERSION
# and FYLK_FYLKREN_VERSION (VRlutr of the deliverables, major.minor) and
# their FYLK_<DELIVERABLE>_MAJOR and _MINOR; fylk_versions_header(<folder>)
# writes <folder>/fylk_versions.h with them for the code.
get_filename_component(FYLK_VERSIONS_FILE "${CMAKE_CURRENT_LIST_DIR}/../VERSIONS" ABSOLUTE)
file(STRINGS ${FYLK_VERSIONS_FILE} fylk_version_lines REGEX "^[a-z]+ +[0-9]+(\\.[0-9]+)*$")
foreach(line IN LISTS fylk_version_lines)
  string(REGEX REPLACE " +" ";" line "${line}")
  list(GET line 0 name)
  list(GET line 1 value)
  string(TOUPPER "${name}" name)
  if(name STREQUAL "FYLK")
    set(FYLK_VERSION ${value})
  else()
    set(FYLK_${name}_VERSION ${value})
  endif()
endforeach()
foreach(variable FYLK_VERSION FYLK_ABI_VERSION FYLK_FYLKOLD_VERSION FYLK_FYLKREN_VERSION)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${FYLK_VERSIONS_FILE} does not give ${variable}")
  endif()
endforeach()
foreach(deliverable FYLKOLD FYLKREN)
  string(REPLACE "." ";" parts ${FYLK_${deliverable}_VERSION})
  list(LENGTH parts count)
  if(NOT count EQUAL 2)
    message(FATAL_ERROR "${FYLK_VERSIONS_FILE}: the version of a deliverable is major.minor, not ${FYLK_${deliverable}_VERSION}")
  endif()
  list(GET parts 0 FYLK_${deliverable}_MAJOR)
  list(GET parts 1 FYLK_${deliverable}_MINOR)
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${FYLK_VERSIONS_FILE})

set(FYLK_VERSIONS_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/fylk_versions.h.in)
function(fylk_versions_header folder)
  set(PROJECT_VERSION ${FYLK_VERSION})
  configure_file(${FYLK_VERSIONS_TEMPLATE} ${folder}/fylk_versions.h @ONLY)
endfunction()
