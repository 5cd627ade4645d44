# Optional parts of the build.  The deliverables and the converter need only
# the C++ standard library; everything else (the tests' oracles, the
# benchmarks' PROJ, the Python tests' modules, the GIS commands) is found if
# present and otherwise left out with one line that says what was left out and
# which Debian package brings it.
#
# FYLK_REQUIRE_TEST_DEPS (ON in the test preset, which scripts/run-tests.sh runs
# after installing the packages) turns every such line into a configure error,
# so that no test can pass, or go missing, for lack of its dependency.
option(FYLK_REQUIRE_TEST_DEPS
  "Stop at configure time when an optional dependency is missing, instead of leaving its part out" OFF)

# fylk_left_out(<what was left out> <Debian packages that bring it>)
function(fylk_left_out what packages)
  if(FYLK_REQUIRE_TEST_DEPS)
    message(FATAL_ERROR "${what} (Debian ${packages}); the test build requires it, and scripts/install-packages.sh installs it")
  else()
    message(STATUS "${what} (Debian ${packages})")
  endif()
endfunction()

# The Python interpreter of the Python tests: Debian's own, when there is one,
# since it is the interpreter that sees the python3-* packages installed by
# scripts/install-packages.sh (a python3 earlier on PATH, from pyenv or a
# virtual environment, would not).  -DPython3_EXECUTABLE=... chooses another.
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "Python interpreter of the Python tests")
endif()

# fylk_python_modules(<result variable> <module>...): TRUE when the Python
# interpreter imports every module named.
function(fylk_python_modules result)
  set(${result} FALSE PARENT_SCOPE)
  if(NOT Python3_EXECUTABLE)
    return()
  endif()
  string(REPLACE ";" "," imports "${ARGN}")
  execute_process(COMMAND ${Python3_EXECUTABLE} -c "import ${imports}"
    RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  if(status EQUAL 0)
    set(${result} TRUE PARENT_SCOPE)
  endif()
endfunction()

# fylk_find_proj(<result variable>): sets the variable to the target to link
# for PROJ's library (Debian libproj-dev), found by its CMake package or
# else by pkg-config, or to the empty string when PROJ is not there.  The
# caller says what is left out without it.
function(fylk_find_proj result)
  set(${result} "" PARENT_SCOPE)
  find_package(PROJ CONFIG QUIET)
  if(PROJ_FOUND AND TARGET PROJ::proj)
    set(${result} PROJ::proj PARENT_SCOPE)
    return()
  endif()
  if(NOT TARGET PkgConfig::PROJ_PC)
    find_package(PkgConfig QUIET)
    if(PKG_CONFIG_FOUND)
      pkg_check_modules(PROJ_PC QUIET IMPORTED_TARGET proj)
    endif()
  endif()
  if(TARGET PkgConfig::PROJ_PC)
    set(${result} PkgConfig::PROJ_PC PARENT_SCOPE)
  endif()
endfunction()

# fylk_python_test(NAME <test> SCRIPT <unittest module> ENVIRONMENT <var=value>...
#                  [MODULES <module>... LEFT_OUT <what is not tested> PACKAGES <Debian packages>]
#                  [TIMEOUT <seconds>])
# A test run by the Python interpreter's unittest runner in the calling
# folder, when the interpreter imports every module named; otherwise says
# what is left out and which Debian packages bring it.
function(fylk_python_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;SCRIPT;LEFT_OUT;PACKAGES;TIMEOUT"
    "ENVIRONMENT;MODULES")
  if(arg_MODULES)
    fylk_python_modules(have_modules ${arg_MODULES})
    if(NOT have_modules)
      fylk_left_out("${arg_LEFT_OUT}" "${arg_PACKAGES}")
      return()
    endif()
  endif()
  add_test(NAME ${arg_NAME}
    COMMAND ${Python3_EXECUTABLE} -m unittest -v ${arg_SCRIPT}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  set_tests_properties(${arg_NAME} PROPERTIES ENVIRONMENT "${arg_ENVIRONMENT}")
  if(arg_TIMEOUT)
    set_tests_properties(${arg_NAME} PROPERTIES TIMEOUT ${arg_TIMEOUT})
  endif()
endfunction()
