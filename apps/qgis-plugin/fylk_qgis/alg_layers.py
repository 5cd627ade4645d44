"""Add the county's own layers to the project.

The layers are written by the converter, `fylktrans export-layers`, into a
GeoPackage (the county area of each deliverable, both deliverables' common
points, fylkren's quality classes and, when shift grids of `fylktrans
export-grid` are given, the grid's error against the deliverable), then
every layer of it is added to the project when the algorithm completes.
"""

import os
import subprocess

from qgis.core import (QgsProcessingContext, QgsProcessingException,
                       QgsProcessingOutputMultipleLayers, QgsProcessingParameterFile,
                       QgsProcessingParameterFileDestination, QgsVectorLayer)

from . import locate
from .common import FylkAlgorithm

LAYER_NAMES = ("county_area", "common_points_fylkold", "common_points_fylkren",
               "quality_fylkren", "grid_error_fylkold", "grid_error_fylkren")


class CountyLayers(FylkAlgorithm):

    def name(self):
        return "countylayers"

    def displayName(self):
        return "Add the county's own layers"

    def shortHelpString(self):
        return (
            "<p>Writes the county's own data as layers of a GeoPackage with <tt>fylktrans "
            "export-layers</tt> and adds them to the project: <i>county_area</i> (the county "
            "polygon of each deliverable), <i>common_points_fylkold</i> and "
            "<i>common_points_fylkren</i> (each deliverable's built-in common points with "
            "their shifts), <i>quality_fylkren</i> (fylkren's quality class over the county) "
            "and, with a shift grid of <tt>fylktrans export-grid</tt> for a deliverable, "
            "<i>grid_error_fylkold</i> or <i>grid_error_fylkren</i>: the grid's error through "
            "PROJ against the exact formula. The layers are in MRB 1948 geographic "
            "coordinates with longitudes from Greenwich (EPSG:4273).</p>"
            "<p><b>The built-in common-point tables are synthetic stand-ins, not survey "
            "data</b>: the common points shown are invented ones.</p>"
            "<p>Needs fylktrans (Debian fylk-tools), found on PATH or named in the Processing "
            "options of the provider fylk.</p>")

    def initAlgorithm(self, config=None):
        self.addParameter(QgsProcessingParameterFile(
            "OLD_GRID", "Shift grid of fylkold (for its grid-error layer)", optional=True))
        self.addParameter(QgsProcessingParameterFile(
            "RENOVATED_GRID", "Shift grid of fylkren (for its grid-error layer)",
            optional=True))
        self.addParameter(QgsProcessingParameterFileDestination(
            "OUTPUT", "County layers", "GeoPackage (*.gpkg)"))
        self.addOutput(QgsProcessingOutputMultipleLayers("LAYERS", "The layers added"))

    def processAlgorithm(self, parameters, context, feedback):
        try:
            program = locate.find_fylktrans()
        except locate.NotFound as exc:
            raise QgsProcessingException(str(exc))
        out = self.parameterAsFileOutput(parameters, "OUTPUT", context)
        command = [program, "export-layers", out]
        for name, basis in (("OLD_GRID", "old"), ("RENOVATED_GRID", "renovated")):
            grid = self.parameterAsFile(parameters, name, context)
            if grid:
                command.append("%s=%s" % (basis, os.path.abspath(grid)))
        feedback.pushCommandInfo(" ".join(command))
        run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             universal_newlines=True, check=False)
        for line in run.stdout.splitlines():
            feedback.pushConsoleInfo(line)
        if run.returncode != 0:
            raise QgsProcessingException("fylktrans export-layers failed (exit status %d): %s"
                                         % (run.returncode, run.stdout.strip()))
        layers = []
        for name in LAYER_NAMES:
            uri = "%s|layername=%s" % (out, name)
            layer = QgsVectorLayer(uri, name, "ogr")
            if not layer.isValid():
                continue  # a grid-error layer without its grid
            layers.append(uri)
            context.addLayerToLoadOnCompletion(
                uri, QgsProcessingContext.LayerDetails(name, context.project(), name))
        feedback.pushInfo("layers: %s" % ", ".join(u.split("=")[-1] for u in layers))
        return {"OUTPUT": out, "LAYERS": layers}
