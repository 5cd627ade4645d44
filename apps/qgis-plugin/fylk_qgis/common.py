"""What the algorithms share: the parameters of the deliverable's set-up
(basis, extra common points, height model), the on-failure choice, the
loaded library, and the help text on the basis and the synthetic tables."""

import os

from qgis.core import (QgsProcessingAlgorithm, QgsProcessingException,
                       QgsProcessingParameterEnum, QgsProcessingParameterFile)

from . import locate
from .systems import SYSTEMS

# Enumeration options and what the plugin maps each index to (the index is
# never taken for the value itself).
BASES = [("old", "old basis: fylkold, the county formula on the older MRB 1948 basis"),
         ("renovated", "renovated basis: fylkren, the renovated MRB 1948 basis")]
EXTRA_MODES = [("add", "add them to the built-in common points"),
               ("replace", "replace the built-in common points")]
ON_FAILURE = [("skip", "skip: leave the feature out and log it"),
              ("stop", "stop: fail with no output written"),
              ("null", "null: write the feature with an empty geometry and its attributes")]

BASIS_HELP = (
    "<p><b>Which basis.</b> Both deliverables convert between the same systems and differ only "
    "in the county formula, the link between MRB 1948 and EUREF89. Choose <i>renovated</i> "
    "(fylkren) for coordinates measured on the renovated MRB 1948 basis: it also gives a "
    "quality class with each result. Choose <i>old</i> (fylkold, the default) to reproduce or "
    "continue work done on the older basis. Over the county the two results lie a median "
    "0.22 m apart, 95 % within 1.25 m and at most 13.8 m.</p>"
    "<p><b>The built-in common-point tables are synthetic stand-ins, not survey data.</b> "
    "Every result that passes through the county formula (any road between MRB 1948 or ED50 "
    "and EUREF89) is what the method gives on invented common points, not an official "
    "coordinate of the county. Use it to test and integrate; for real work, give the survey's "
    "common points as the extra points file with mode <i>replace</i>.</p>")

SETUP_HELP = (
    "<p><b>Extra common points</b>: a file of common points (the converter's format, see "
    "fylktrans --extra-points), added to or replacing the built-in ones. <b>Height model</b>: "
    "the height grid for the roads through EUREF89 geocentric coordinates (default: "
    "lutrfnor.ini in the current folder, else the grid installed with fylk).</p>"
    "<p>The plugin uses the Python module fylk (Debian python3-fylk) and its libraries "
    "(libfylk1); the Processing options of the provider fylk name other folders.</p>")


# The deliverables without a set-up of their own, by basis, for the runs of
# a QGIS session.
_SHARED = {}


def system_labels():
    return [s.label for s in SYSTEMS]


class FylkAlgorithm(QgsProcessingAlgorithm):
    """The set-up parameters and the loading of the deliverable."""

    def group(self):
        return "County formula"

    def groupId(self):
        return "county"

    def createInstance(self):
        return type(self)()

    def add_setup_parameters(self):
        self.addParameter(QgsProcessingParameterEnum(
            "BASIS", "Basis (deliverable)", options=[label for _, label in BASES], defaultValue=0))
        self.addParameter(QgsProcessingParameterFile(
            "EXTRA_POINTS", "Extra common points file", optional=True))
        self.addParameter(QgsProcessingParameterEnum(
            "EXTRA_MODE", "Extra common points", options=[label for _, label in EXTRA_MODES],
            defaultValue=0))
        self.addParameter(QgsProcessingParameterFile(
            "HEIGHT_MODEL", "Height model grid", optional=True))

    def add_on_failure_parameter(self):
        self.addParameter(QgsProcessingParameterEnum(
            "ON_FAILURE", "A feature that fails", options=[label for _, label in ON_FAILURE],
            defaultValue=0))

    def on_failure(self, parameters, context):
        return ON_FAILURE[self.parameterAsEnum(parameters, "ON_FAILURE", context)][0]

    def make_sink(self, parameters, context, fields, geometry_type, crs=None):
        """The output's sink, with SQLite's page cache at 64 MB for a
        GeoPackage written through GDAL (unless OGR_SQLITE_CACHE is set), as
        fylktrans vector writes one: GDAL sets a connection's cache when it
        creates the file, and the spatial index, built when the file is
        closed, otherwise reads its pages back again and again (100 000
        points: 3.3-3.7 s written, 2.8-2.9 s with the cache)."""
        try:
            from osgeo import gdal
        except ImportError:
            gdal = None
        set_here = gdal is not None and gdal.GetConfigOption("OGR_SQLITE_CACHE") is None
        if set_here:
            gdal.SetThreadLocalConfigOption("OGR_SQLITE_CACHE", "64")
        try:
            args = (parameters, "OUTPUT", context, fields, geometry_type)
            sink, dest_id = self.parameterAsSink(*args, crs) if crs is not None \
                else self.parameterAsSink(*args)
        finally:
            if set_here:
                gdal.SetThreadLocalConfigOption("OGR_SQLITE_CACHE", None)
        if sink is None:
            raise QgsProcessingException(self.invalidSinkError(parameters, "OUTPUT"))
        return sink, dest_id

    def fylk_module(self):
        try:
            return locate.import_fylk()
        except locate.NotFound as exc:
            raise QgsProcessingException(str(exc))

    def library(self, fylk, parameters, context, feedback):
        """The deliverable of the basis chosen, set up with the extra points
        and the height model."""
        basis = BASES[self.parameterAsEnum(parameters, "BASIS", context)][0]
        extra = self.parameterAsFile(parameters, "EXTRA_POINTS", context)
        grid = self.parameterAsFile(parameters, "HEIGHT_MODEL", context)
        try:
            # A private copy of the deliverable: no set-up made by other code
            # in QGIS's process (the module's shared copy) reaches the run.
            # Without a set-up of its own, one copy a basis serves every run
            # of the session, with its batch engine.
            library = None if extra or grid else _SHARED.get(basis)
            if library is None:
                found = locate.load_library(fylk, basis)
                library = fylk.Library(basis, path=found.path, private=True)
                if not (extra or grid):
                    _SHARED[basis] = library
            if grid:
                library.set_height_model(os.path.abspath(grid))
            if extra:
                mode = EXTRA_MODES[self.parameterAsEnum(parameters, "EXTRA_MODE", context)][0]
                library.use_extra_points(os.path.abspath(extra), mode)
        except (locate.NotFound, OSError, ValueError, fylk.FylkError) as exc:
            raise QgsProcessingException(str(exc))
        feedback.pushInfo("fylk: %s (%s)" % ("fylkold" if basis == "old" else "fylkren",
                                             library.path))
        return library
