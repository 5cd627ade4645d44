# Installs the build into a scratch prefix and uses it as a host would:
# a C host found through find_package(fylk), the same host compiled with
# the flags of pkg-config, the installed converter on the installed example
# points, the installed Python module, and the programs' manual pages
# through man; then, with the development links removed as a runtime
# installation has them, the converter, the Python module and the batch
# engine again, which find the libraries by their SONAMEs.
#
# cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DHOST_SOURCE_DIR=...
#       -DC_COMPILER=... -DPKG_CONFIG=... -DPYTHON=... [-DMAN=...]
#       [-DREADELF=...] -DABI_VERSION=... -DPACKAGE_VERSION=... -P install_test.cmake

function(check_run what)
  cmake_parse_arguments(ARG "" "EXPECT;WORKING_DIRECTORY" "COMMAND;ENV" ${ARGN})
  if(ARG_ENV)
    set(command ${CMAKE_COMMAND} -E env ${ARG_ENV} ${ARG_COMMAND})
  else()
    set(command ${ARG_COMMAND})
  endif()
  if(NOT ARG_WORKING_DIRECTORY)
    set(ARG_WORKING_DIRECTORY ${WORK_DIR})
  endif()
  execute_process(COMMAND ${command} RESULT_VARIABLE status OUTPUT_VARIABLE out
    ERROR_VARIABLE err WORKING_DIRECTORY ${ARG_WORKING_DIRECTORY})
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}\n${err}")
  endif()
  if(ARG_EXPECT AND NOT out MATCHES "${ARG_EXPECT}")
    message(FATAL_ERROR "${what}: output does not match \"${ARG_EXPECT}\":\n${out}\n${err}")
  endif()
  message(STATUS "${what}: ok\n${out}")
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

check_run("install" COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# Where GNUInstallDirs put the libraries (lib, or lib64 on some systems).
file(GLOB_RECURSE config ${prefix}/*/fylkConfig.cmake)
if(NOT config)
  message(FATAL_ERROR "no fylkConfig.cmake installed")
endif()
file(GLOB_RECURSE old_library ${prefix}/*/libfylkold.so)
get_filename_component(libdir ${old_library} DIRECTORY)
foreach(file include/fylk.h include/fylkbatch.h bin/fylktrans bin/gtx2luv
    share/man/man1/fylktrans.1 share/man/man1/gtx2luv.1 share/fylk/examples/points-axis1.txt
    share/fylk/python/fylk/__init__.py share/fylk/python/fylk/_install.py)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
foreach(file pkgconfig/fylkold.pc pkgconfig/fylkren.pc pkgconfig/fylkbatch.pc
    share/doc/fylk/LICENSE)
  if(NOT EXISTS ${libdir}/${file} AND NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
# Each shared library: the file of the full version, the SONAME link to it
# and the development link to the SONAME; the file says its SONAME.
foreach(library fylkold fylkren fylkbatch)
  set(file ${libdir}/lib${library}.so.${PACKAGE_VERSION})
  set(soname lib${library}.so.${ABI_VERSION})
  if(NOT EXISTS ${file} OR IS_SYMLINK ${file})
    message(FATAL_ERROR "not installed as a file: ${file}")
  endif()
  foreach(link_and_target "${soname}:lib${library}.so.${PACKAGE_VERSION}" "lib${library}.so:${soname}")
    string(REPLACE ":" ";" link_and_target "${link_and_target}")
    list(GET link_and_target 0 link)
    list(GET link_and_target 1 target)
    if(NOT IS_SYMLINK ${libdir}/${link})
      message(FATAL_ERROR "not installed as a link: ${libdir}/${link}")
    endif()
    file(READ_SYMLINK ${libdir}/${link} points_to)
    if(NOT points_to STREQUAL target)
      message(FATAL_ERROR "${libdir}/${link} points to ${points_to}, not ${target}")
    endif()
  endforeach()
  if(READELF)
    check_run("SONAME of lib${library}" COMMAND ${READELF} -d ${file}
      EXPECT "Library soname: \\[${soname}\\]")
  endif()
endforeach()
if(EXISTS ${SOURCE_DIR}/data/LUVREF96.BIN AND NOT EXISTS ${prefix}/share/fylk/LUVREF96.BIN)
  message(FATAL_ERROR "the default height grid is not installed")
endif()

# The installed tree is moved before use: nothing may point back into it.
file(RENAME ${prefix} ${WORK_DIR}/moved)
set(prefix ${WORK_DIR}/moved)
string(REPLACE "${WORK_DIR}/prefix" "${prefix}" libdir "${libdir}")

# 1. find_package(fylk).
check_run("configure the host" COMMAND ${CMAKE_COMMAND} -S ${HOST_SOURCE_DIR}
  -B ${WORK_DIR}/host -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER})
check_run("build the host" COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/host)
check_run("host linked with fylkren" COMMAND ${WORK_DIR}/host/host_linked
  EXPECT "version 3\\.3 Transformasjonsbib\\. for Revaruvo, renovert MRB\naxis1 466701\\.658 -48153\\.717 code 0")
check_run("host loading fylkold" COMMAND ${WORK_DIR}/host/host_loaded
  EXPECT "version 5\\.1 axis1 466701\\.658 -48153\\.717 code 0 data ${prefix}/share/fylk")
check_run("host of the batch engine" COMMAND ${WORK_DIR}/host/host_batch
  EXPECT "batch 2 workers axis1 466701\\.658 -48153\\.717 code 0 0 0")

# 2. pkg-config.
if(PKG_CONFIG)
  set(pc_env PKG_CONFIG_PATH=${libdir}/pkgconfig)
  check_run("pkg-config version" ENV ${pc_env} COMMAND ${PKG_CONFIG} --modversion fylkold
    EXPECT "^5\\.1")
  check_run("pkg-config flags" ENV ${pc_env} COMMAND ${PKG_CONFIG} --cflags --libs fylkold)
  string(STRIP "${last_output}" flags)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  check_run("compile with pkg-config" COMMAND ${C_COMPILER} ${HOST_SOURCE_DIR}/host_linked.c
    -o ${WORK_DIR}/host_pc ${flags} -Wl,-rpath,${libdir} -lm)
  check_run("host built with pkg-config" COMMAND ${WORK_DIR}/host_pc
    EXPECT "version 5\\.1 Fylkesformel for Revaruvo, eldre MRB-grunnlag\\. Versjon 5\\.1\naxis1 466701\\.658")
else()
  message(STATUS "pkg-config not found: its part of the test is left out")
endif()

# 3. The installed converter finds the installed libraries and data.
check_run("installed fylktrans version" ENV --unset=FYLK_LIBRARY_DIR --unset=FYLK_DATA_DIR
  COMMAND ${prefix}/bin/fylktrans version --basis both --verbose
  EXPECT "fylkold 5\\.1 .*\\(${libdir}/libfylkold\\.so\\)\nfylkren 3\\.3 .*\\(${libdir}/libfylkren\\.so\\)")
check_run("installed fylktrans on the example points"
  ENV --unset=FYLK_LIBRARY_DIR --unset=FYLK_DATA_DIR
  COMMAND ${prefix}/bin/fylktrans --basis both --from 1 --to 53 --quiet
    ${prefix}/share/fylk/examples/points-axis1.txt
  EXPECT "Rv114 +[-0-9.]+ +[-0-9.]+ +1012\\.700 +0 +[-0-9.]+ +[-0-9.]+ +1012\\.700 +0")
if(EXISTS ${prefix}/share/fylk/LUVREF96.BIN)
  check_run("installed fylktrans finds the installed grid"
    ENV --unset=FYLK_LIBRARY_DIR --unset=FYLK_DATA_DIR
    COMMAND ${prefix}/bin/fylktrans height 59.1 5.9 --verbose
    EXPECT "# height model ${prefix}/share/fylk/LUVREF96\\.BIN shipped with fylk")
endif()

# 4. The installed Python module.
if(PYTHON)
  check_run("installed Python module" ENV --unset=FYLK_LIBRARY_DIR --unset=FYLK_DATA_DIR
    PYTHONPATH=${prefix}/share/fylk/python
    COMMAND ${PYTHON} ${HOST_SOURCE_DIR}/check_python.py
    EXPECT "^${libdir}/libfylkren\\.so \\(3, 3\\) 0\n(arrays ${libdir}/libfylkbatch\\.so \\[0, 0, 0, 0\\]\n)?$")
endif()

# 5. The manual pages: with the installation's bin on the path, man finds
# them in its share/man (man-db derives the manual path from PATH), and the
# installed programs print the help rendered from them.
check_run("installed fylktrans --help" COMMAND ${prefix}/bin/fylktrans --help
  EXPECT "^usage:\n  fylktrans .*\nCommands:\n.*  proj-pipeline ")
check_run("installed gtx2luv --help" COMMAND ${prefix}/bin/gtx2luv --help
  EXPECT "^usage:\n  gtx2luv \\[--area")
if(MAN)
  foreach(page fylktrans gtx2luv)
    set(on_path --unset=MANPATH "PATH=${prefix}/bin:$ENV{PATH}")
    check_run("man -w ${page}" ENV ${on_path} COMMAND ${MAN} -w ${page}
      EXPECT "^${prefix}/share/man/man1/${page}\\.1\n$")
    check_run("man ${page}" ENV ${on_path} MANWIDTH=80 LC_ALL=C
      COMMAND ${MAN} -P cat ${page} EXPECT "\nNAME\n +${page} - ")
  endforeach()
else()
  message(STATUS "man not found: the installed manual pages are not read through man")
endif()

# 6. A runtime installation (as the Debian package libfylk1): no development
# links, only the SONAMEs and the files.  Each loader falls back to the SONAME.
foreach(library fylkold fylkren fylkbatch)
  file(REMOVE ${libdir}/lib${library}.so)
endforeach()
set(so "\\.so\\.${ABI_VERSION}")
check_run("runtime installation: fylktrans version" ENV --unset=FYLK_LIBRARY_DIR --unset=FYLK_DATA_DIR
  COMMAND ${prefix}/bin/fylktrans version --basis both --verbose
  EXPECT "fylkold 5\\.1 .*\\(${libdir}/libfylkold${so}\\)\nfylkren 3\\.3 .*\\(${libdir}/libfylkren${so}\\)")
check_run("runtime installation: host of the batch engine" COMMAND ${WORK_DIR}/host/host_batch
  EXPECT "batch 2 workers axis1 466701\\.658 -48153\\.717 code 0 0 0")
if(PYTHON)
  check_run("runtime installation: Python module" ENV --unset=FYLK_LIBRARY_DIR --unset=FYLK_DATA_DIR
    PYTHONPATH=${prefix}/share/fylk/python
    COMMAND ${PYTHON} ${HOST_SOURCE_DIR}/check_python.py
    EXPECT "^${libdir}/libfylkren${so} \\(3, 3\\) 0\n(arrays ${libdir}/libfylkbatch${so} \\[0, 0, 0, 0\\]\n)?$")
  check_run("runtime installation: python -m fylk --version"
    ENV --unset=FYLK_LIBRARY_DIR --unset=FYLK_DATA_DIR PYTHONPATH=${prefix}/share/fylk/python
    COMMAND ${PYTHON} -m fylk --version
    EXPECT "^fylk ${PACKAGE_VERSION} .*\nfylkold 5\\.1 .*\\(${libdir}/libfylkold${so}\\)\nfylkren 3\\.3 .*\\(${libdir}/libfylkren${so}\\)\nfylkbatch \\(${libdir}/libfylkbatch${so}\\)\n(height grid ${prefix}/share/fylk/LUVREF96\\.BIN|height grid not found .*)\n$")
endif()

file(REMOVE_RECURSE ${WORK_DIR})
