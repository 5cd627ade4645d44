# Installation for hosts: `cmake --install build --prefix PREFIX` puts, in
# the GNU installation directories (lib is CMAKE_INSTALL_LIBDIR: lib, lib64
# or lib/<multiarch>),
#   PREFIX/lib/libfylkold.so.1.0, libfylkren.so.1.0  the two deliverables
#       with their SONAME links libfylkold.so.1, libfylkren.so.1 (the ABI
#       version, from VERSIONS) and the development links libfylkold.so,
#       libfylkren.so
#   PREFIX/lib/libfylkbatch.so.1.0, .so.1, .so   the batch engine
#   PREFIX/include/fylk.h                        the C interface
#   PREFIX/include/fylkbatch.h                   the batch engine's C and C++ interface
#   PREFIX/bin/fylktrans                         the batch converter
#   PREFIX/bin/gtx2luv                           the height-grid converter
#   PREFIX/share/man/man1/fylktrans.1, gtx2luv.1 their manual pages
#   PREFIX/share/fylk/LUVREF96.BIN               the default height grid
#   PREFIX/share/fylk/examples/                  the example file of points
#   PREFIX/share/fylk/python/fylk/               the Python module (ctypes;
#                                                FYLK_INSTALL_PYTHONDIR, e.g.
#                                                lib/python3/dist-packages)
#   PREFIX/share/doc/fylk/                       LICENSE, README.md, docs/
#   PREFIX/lib/cmake/fylk/                       CMake package: find_package(fylk)
#   PREFIX/lib/pkgconfig/fylkold.pc, fylkren.pc, fylkbatch.pc  pkg-config files
# Every path inside the installed files is relative to the files themselves,
# so an installed tree can be moved as a whole.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(FYLK_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/fylk" CACHE STRING
  "Where the CMake package of fylk is installed (relative to the prefix)")
set(FYLK_INSTALL_DATADIR "${CMAKE_INSTALL_DATADIR}/fylk")
set(FYLK_INSTALL_PYTHONDIR "${FYLK_INSTALL_DATADIR}/python" CACHE STRING
  "Where the Python package fylk is installed (relative to the prefix)")

# The versions of the deliverables as they identify themselves (VRlutr,
# FYLK_FYLKOLD_VERSION and FYLK_FYLKREN_VERSION from the file VERSIONS): the
# pkg-config files carry them, the CMake package the project version.

# The header alone, for hosts that load a deliverable at run time by name.
add_library(fylk_headers INTERFACE)
target_include_directories(fylk_headers INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_link_libraries(fylk_headers INTERFACE ${CMAKE_DL_LIBS})
set_target_properties(fylk_headers PROPERTIES EXPORT_NAME headers)
add_library(fylk::headers ALIAS fylk_headers)

foreach(deliverable fylkold fylkren)
  target_include_directories(${deliverable} PUBLIC
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  add_library(fylk::${deliverable} ALIAS ${deliverable})
endforeach()

install(TARGETS fylkold fylkren fylk_headers EXPORT fylkTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
target_include_directories(fylkbatch PUBLIC $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
install(TARGETS fylkbatch EXPORT fylkTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS fylktrans EXPORT fylkTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS gtx2luv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The manual pages of the programs users run, the sources of their --help
# too (`man fylktrans` once PREFIX/share/man is on the manual path, as it is
# for /usr and /usr/local).  gridcheck, a measuring tool of the developers
# that is not installed, has none.
install(FILES ${PROJECT_SOURCE_DIR}/apps/fylktrans/fylktrans.1
  ${PROJECT_SOURCE_DIR}/apps/gtx2luv/gtx2luv.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/include/fylk.h ${PROJECT_SOURCE_DIR}/include/fylkbatch.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# Data: the default height grid and the example points.
set(FYLK_GRID_SOURCE ${PROJECT_SOURCE_DIR}/data/LUVREF96.BIN)
if(EXISTS ${FYLK_GRID_SOURCE})
  install(FILES ${FYLK_GRID_SOURCE} DESTINATION ${FYLK_INSTALL_DATADIR})
else()
  message(STATUS "data/LUVREF96.BIN not present: no default height grid is installed")
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/
  DESTINATION ${FYLK_INSTALL_DATADIR}/examples)

# The CMake package: imported targets fylk::fylkold, fylk::fylkren,
# fylk::headers and fylk::fylktrans, and FYLK_DATA_DIR.
install(EXPORT fylkTargets NAMESPACE fylk:: DESTINATION ${FYLK_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/fylkConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/fylkConfig.cmake
  INSTALL_DESTINATION ${FYLK_INSTALL_CMAKEDIR}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR FYLK_INSTALL_DATADIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/fylkConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/package/fylkConfig.cmake
  ${PROJECT_BINARY_DIR}/package/fylkConfigVersion.cmake
  DESTINATION ${FYLK_INSTALL_CMAKEDIR})

# pkg-config: one file per deliverable, relocatable through ${pcfiledir}.
function(fylk_relative_to_pc out path)
  if(IS_ABSOLUTE "${path}")
    set(full "${path}")
  else()
    set(full "${CMAKE_INSTALL_PREFIX}/${path}")
  endif()
  file(RELATIVE_PATH rel "${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig" "${full}")
  string(REGEX REPLACE "/+$" "" rel "${rel}")
  if(rel STREQUAL "")
    set(rel ".")
  endif()
  set(${out} "\${pcfiledir}/${rel}" PARENT_SCOPE)
endfunction()
fylk_relative_to_pc(FYLK_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
fylk_relative_to_pc(FYLK_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
fylk_relative_to_pc(FYLK_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
fylk_relative_to_pc(FYLK_PC_DATADIR "${FYLK_INSTALL_DATADIR}")
set(FYLK_FYLKBATCH_VERSION ${PROJECT_VERSION})
foreach(deliverable fylkold fylkren fylkbatch)
  string(TOUPPER ${deliverable} upper)
  set(FYLK_PC_NAME ${deliverable})
  set(FYLK_PC_VERSION ${FYLK_${upper}_VERSION})
  if(deliverable STREQUAL fylkbatch)
    set(FYLK_PC_DESCRIPTION "Revaruvo coordinate transformations, batch engine over private loads of a deliverable")
  elseif(deliverable STREQUAL fylkold)
    set(FYLK_PC_DESCRIPTION "Revaruvo coordinate transformations, county formula on the older MRB 1948 basis")
  else()
    set(FYLK_PC_DESCRIPTION "Revaruvo coordinate transformations, county formula on the renovated MRB 1948 basis")
  endif()
  configure_file(${CMAKE_CURRENT_LIST_DIR}/fylk.pc.in
    ${PROJECT_BINARY_DIR}/package/${deliverable}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/package/${deliverable}.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

# The Python package, with the place of the libraries and the data relative
# to itself.
file(RELATIVE_PATH FYLK_PY_LIBDIR
  "${CMAKE_INSTALL_PREFIX}/${FYLK_INSTALL_PYTHONDIR}/fylk" "${CMAKE_INSTALL_FULL_LIBDIR}")
file(RELATIVE_PATH FYLK_PY_DATADIR
  "${CMAKE_INSTALL_PREFIX}/${FYLK_INSTALL_PYTHONDIR}/fylk"
  "${CMAKE_INSTALL_PREFIX}/${FYLK_INSTALL_DATADIR}")
string(REGEX REPLACE "/+$" "" FYLK_PY_LIBDIR "${FYLK_PY_LIBDIR}")
string(REGEX REPLACE "/+$" "" FYLK_PY_DATADIR "${FYLK_PY_DATADIR}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/fylk_install.py.in
  ${PROJECT_BINARY_DIR}/package/_install.py @ONLY)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/fylk
  DESTINATION ${FYLK_INSTALL_PYTHONDIR}
  FILES_MATCHING PATTERN "*.py" PATTERN "epsg.txt" PATTERN "__pycache__" EXCLUDE)
install(FILES ${PROJECT_BINARY_DIR}/package/_install.py ${PROJECT_SOURCE_DIR}/VERSIONS
  DESTINATION ${FYLK_INSTALL_PYTHONDIR}/fylk)

# The licence, the README and the documentation.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
  FILES_MATCHING PATTERN "*.md")
