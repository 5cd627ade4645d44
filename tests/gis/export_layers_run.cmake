# export-layers under the sanitizers, where the Python interpreter cannot
# load the instrumented libraries: the command runs, and GDAL's ogrinfo reads
# back the four layers with their feature counts.
#   cmake -DFYLKTRANS=... -DOGRINFO=... -DWORK_DIR=... -P export_layers_run.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(gpkg ${WORK_DIR}/county.gpkg)
execute_process(COMMAND ${FYLKTRANS} export-layers --quiet ${gpkg}
  RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT err STREQUAL "")
  message(FATAL_ERROR "export-layers: status ${status}: ${err}")
endif()
execute_process(COMMAND ${OGRINFO} -ro -so -al ${gpkg}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ogrinfo: status ${status}: ${err}")
endif()
foreach(expected
    "Layer name: county_area\nGeometry: Polygon\nFeature Count: 2\n"
    "Layer name: common_points_fylkold\nGeometry: Point\nFeature Count: 798\n"
    "Layer name: common_points_fylkren\nGeometry: Point\nFeature Count: 871\n"
    "Layer name: quality_fylkren\nGeometry: Polygon\n")
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "ogrinfo does not show\n${expected}in\n${out}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
