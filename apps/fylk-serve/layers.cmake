# Writes each layer of SRC (export-layers' GeoPackage, MRB 1948 geographic
# with longitudes from Greenwich, EPSG:4273) as DST/<layer>.geojson in
# EUREF89 geographic (EPSG:4258), the map's coordinates, through OGR2OGR.
# The layers are moved by PROJ's Helmert transformation between the two
# datums (a few metres), not by the county formula: the outline's corners
# and the edge cells lie on or beyond the county area, which the formula
# refuses, and a map of the county needs no better.
foreach(layer ${LAYERS})
  execute_process(COMMAND ${OGR2OGR} -f GeoJSON -t_srs EPSG:4258 -lco COORDINATE_PRECISION=6
      ${DST}/${layer}.geojson ${SRC} ${layer}
    RESULT_VARIABLE status ERROR_VARIABLE messages)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "ogr2ogr of layer ${layer}: ${messages}")
  endif()
endforeach()
