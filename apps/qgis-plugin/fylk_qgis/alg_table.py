"""Transform a table of points by its coordinate columns.

The columns of northing (latitude in degrees; X for EUREF89 geocentric),
easting (longitude; Y) and, optionally, height (Z) of every row go through
the deliverable in one call of the batch engine (vertices.Road, as the
vertices of a layer); the output is the table with every field kept and the
fields n_out, e_out, h_out and code added.  A row whose coordinates fail
(a code 1..199, 270, 271, 273; an empty or non-numeric cell is code 60) is
left out, stops the algorithm with no output, or is written with empty
coordinates and its code.  As for layers, everything is converted before
the output is made.
"""

from qgis.core import (QgsFeature, QgsFeatureSink, QgsField, QgsFields, QgsProcessing,
                       QgsProcessingException, QgsProcessingParameterEnum,
                       QgsProcessingParameterFeatureSink, QgsProcessingParameterFeatureSource,
                       QgsProcessingParameterField, QgsWkbTypes)
from qgis.PyQt.QtCore import QVariant

from .common import BASIS_HELP, SETUP_HELP, FylkAlgorithm, system_labels
from .systems import system_of_option
from .vertices import Road, failure_words

OUT_FIELDS = ("n_out", "e_out", "h_out", "code")


def _number(value):
    try:
        return float(value)
    except (TypeError, ValueError):
        return float("nan")


class TransformTable(FylkAlgorithm):

    def name(self):
        return "transformtable"

    def displayName(self):
        return "Transform table of points (exact county formula)"

    def shortHelpString(self):
        return (
            "<p>Converts the points of a table (a CSV file, a layer's attributes) given by "
            "their coordinate columns: northing (latitude in degrees, X for EUREF89 "
            "geocentric), easting (longitude, Y) and an optional height (Z; 0 without it). "
            "The output holds every field of the input and the converted n_out, e_out, h_out "
            "with the library's code (0, or fylkren's quality class, negative).</p>"
            "<p>A row that fails (outside the county area, out of range, an empty cell) is "
            "skipped, stops the algorithm with no output, or with <i>null</i> is written with "
            "empty coordinates and its code; each is logged with its code in words.</p>"
            + BASIS_HELP + SETUP_HELP)

    def initAlgorithm(self, config=None):
        self.addParameter(QgsProcessingParameterFeatureSource(
            "INPUT", "Table", [QgsProcessing.TypeVector]))
        numeric = QgsProcessingParameterField.Numeric
        self.addParameter(QgsProcessingParameterField(
            "NORTH", "Northing, latitude (degrees) or X column", parentLayerParameterName="INPUT",
            type=numeric))
        self.addParameter(QgsProcessingParameterField(
            "EAST", "Easting, longitude (degrees) or Y column", parentLayerParameterName="INPUT",
            type=numeric))
        self.addParameter(QgsProcessingParameterField(
            "HEIGHT", "Height or Z column", parentLayerParameterName="INPUT", type=numeric,
            optional=True))
        self.addParameter(QgsProcessingParameterEnum(
            "SOURCE_SYSTEM", "Source system", options=system_labels(), defaultValue=0))
        self.addParameter(QgsProcessingParameterEnum(
            "TARGET_SYSTEM", "Target system", options=system_labels(), defaultValue=0))
        self.add_setup_parameters()
        self.add_on_failure_parameter()
        self.addParameter(QgsProcessingParameterFeatureSink(
            "OUTPUT", "Transformed table", QgsProcessing.TypeVector))

    def processAlgorithm(self, parameters, context, feedback):
        import numpy as np
        fylk = self.fylk_module()
        table = self.parameterAsSource(parameters, "INPUT", context)
        if table is None:
            raise QgsProcessingException(self.invalidSourceError(parameters, "INPUT"))
        source = system_of_option(self.parameterAsEnum(parameters, "SOURCE_SYSTEM", context),
                                  first_option_means_none=False)
        target = system_of_option(self.parameterAsEnum(parameters, "TARGET_SYSTEM", context),
                                  first_option_means_none=False)
        fields = table.fields()
        columns = []
        for name in ("NORTH", "EAST", "HEIGHT"):
            field = self.parameterAsString(parameters, name, context)
            if not field:
                columns.append(-1)
                continue
            index = fields.lookupField(field)
            if index < 0:
                raise QgsProcessingException("the table has no field %r" % field)
            columns.append(index)
        taken = [name for name in OUT_FIELDS if fields.lookupField(name) >= 0]
        if taken:
            raise QgsProcessingException("the table has a field %s already: the output's "
                                         "fields are %s" % (taken[0], ", ".join(OUT_FIELDS)))
        on_failure = self.on_failure(parameters, context)
        library = self.library(fylk, parameters, context, feedback)

        rows, north, east, height = [], [], [], []
        north_at, east_at, height_at = columns
        for number, feature in enumerate(table.getFeatures()):
            if number % 5000 == 0 and feedback.isCanceled():
                return {}
            values = feature.attributes()
            rows.append(values)
            north.append(_number(values[north_at]))
            east.append(_number(values[east_at]))
            height.append(_number(values[height_at]) if height_at >= 0 else 0.0)
        if feedback.isCanceled():
            return {}
        feedback.setProgress(40.0)
        north, east, height = (np.array(c, dtype=np.float64) for c in (north, east, height))
        # The road takes x, y as a geometry has them: east, north (X, Y for
        # EUREF89 geocentric, which the columns give as northing, easting).
        x, y = (north, east) if source.kind == "geocentric" else (east, north)
        try:
            a, b, h_out, codes = Road(library, source, target).convert(x, y, height)
        except (OSError, ValueError) as exc:
            raise QgsProcessingException("the conversion failed: %s" % exc)
        n_out, e_out = (a, b) if target.kind == "geocentric" else (b, a)
        feedback.setProgress(60.0)

        failed = codes > 0
        if failed.any() and on_failure == "stop":
            row = int(np.flatnonzero(failed)[0])
            raise QgsProcessingException("row %d: code %d: %s; stopped, nothing written"
                                         % (row + 1, codes[row], failure_words(fylk, codes[row])))
        out_fields = QgsFields(fields)
        for name in OUT_FIELDS[:3]:
            out_fields.append(QgsField(name, QVariant.Double))
        out_fields.append(QgsField("code", QVariant.Int))
        sink, dest_id = self.make_sink(parameters, context, out_fields, QgsWkbTypes.NoGeometry)
        pending, counted = [], {}
        for row, values in enumerate(rows):
            code = int(codes[row])
            if code > 0:
                counted[code] = counted.get(code, 0) + 1
                feedback.reportError("row %d: %s: %d: %s" % (
                    row + 1, "left out" if on_failure == "skip" else "written without coordinates",
                    code, failure_words(fylk, code)))
                if on_failure == "skip":
                    continue
                coordinates = [None, None, None]
            else:
                coordinates = [float(n_out[row]), float(e_out[row]), float(h_out[row])]
            feature = QgsFeature(out_fields)
            feature.setAttributes(list(values) + coordinates + [code])
            pending.append(feature)
            if len(pending) == 5000:
                if feedback.isCanceled():
                    break
                sink.addFeatures(pending, QgsFeatureSink.FastInsert)
                pending = []
        if pending and not feedback.isCanceled():
            sink.addFeatures(pending, QgsFeatureSink.FastInsert)
        feedback.pushInfo("%d rows converted%s" % (
            len(rows) - int(failed.sum()),
            "" if not counted else ", %d failed (%s)" % (
                int(failed.sum()), ", ".join("code %d: %d" % i for i in sorted(counted.items())))))
        return {"OUTPUT": dest_id}
