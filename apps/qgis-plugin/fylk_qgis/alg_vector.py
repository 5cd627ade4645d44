"""Transform a vector layer with the exact county formula.

Every vertex of every geometry (points, lines, polygons with their holes,
the multi- forms, collections, curves, triangles; Z and M kept) is converted
by the deliverable as fylktrans vector converts it (vertices.py); attributes
are carried over and the output layer gets the target's CRS.

The whole layer is read and converted before the output is created: a
feature that fails with "stop", a cancellation while converting, or a
request that cannot be served leaves no output at all (QGIS makes the sink's
file when the algorithm asks for it, so it is asked for only when there is
something to write).  The output's geometry type is that of the geometries
written: the layer's own type when they all have it, else their one common
type, else Geometry (mixed types), so that a mixed layer whose provider
reports the type of its first feature is not written as that type.
"""

import gc
import itertools

from qgis.core import (QgsFeatureRequest, QgsFeatureSink, QgsGeometry, QgsProcessing,
                       QgsProcessingException, QgsProcessingFeatureSource,
                       QgsProcessingOutputNumber,
                       QgsProcessingParameterCrs, QgsProcessingParameterEnum,
                       QgsProcessingParameterFeatureSink, QgsProcessingParameterFeatureSource,
                       QgsWkbTypes)

from .common import BASIS_HELP, SETUP_HELP, FylkAlgorithm, system_labels
from .systems import (BY_TARGET_CRS, FROM_LAYER, crs_of_system, crs_words, system_of_crs,
                      system_of_option)
from .vertices import GeometryBatch, Road, empty_wkb, failure_words, wkb_type

_BATCH = 5000  # features between checks of cancellation and between progress reports


def _with_z(geometry):
    """The geometry with Z (0 where it had none), for an EUREF89 geocentric
    target; a new geometry owns the copy it is given."""
    if geometry.isNull() or QgsWkbTypes.hasZ(geometry.wkbType()):
        return geometry
    part = geometry.constGet().clone()
    part.addZValue(0.0)
    return QgsGeometry(part)


class TransformVector(FylkAlgorithm):

    def name(self):
        return "transformvector"

    def displayName(self):
        return "Transform vector layer (exact county formula)"

    def shortHelpString(self):
        return (
            "<p>Converts every vertex of a vector layer between the county's systems (MRB 1948 "
            "axes and geographic, ED50, EUREF89 and the local plane system) with the exact "
            "county formula of fylk, vertex for vertex as <tt>fylktrans vector</tt> does, not "
            "the approximation of a shift grid. Z is the height, M is kept, attributes are "
            "carried over and the output gets the target's CRS.</p>"
            "<p><b>Source</b>: the layer's CRS when it is one of the county's systems (else it "
            "is refused with its name), or the system chosen. <b>Target</b>: a system of the "
            "list (which holds the local plane system, which has no CRS), or the target CRS "
            "when the list is left at its first option.</p>"
            "<p><b>A feature that fails</b> (outside the county area, out of range, a "
            "coordinate that is not a number) is never written with unconverted coordinates: "
            "<i>skip</i> leaves it out, <i>stop</i> fails with no output, <i>null</i> writes "
            "it with an empty geometry; each is logged with its code in words.</p>"
            + BASIS_HELP + SETUP_HELP)

    def initAlgorithm(self, config=None):
        self.addParameter(QgsProcessingParameterFeatureSource(
            "INPUT", "Input layer", [QgsProcessing.TypeVectorAnyGeometry]))
        self.addParameter(QgsProcessingParameterEnum(
            "SOURCE_SYSTEM", "Source system", options=[FROM_LAYER] + system_labels(),
            defaultValue=0))
        self.addParameter(QgsProcessingParameterCrs(
            "TARGET_CRS", "Target CRS (when the target system is left at its first option)",
            optional=True))
        self.addParameter(QgsProcessingParameterEnum(
            "TARGET_SYSTEM", "Target system", options=[BY_TARGET_CRS] + system_labels(),
            defaultValue=0))
        self.add_setup_parameters()
        self.add_on_failure_parameter()
        self.addParameter(QgsProcessingParameterFeatureSink(
            "OUTPUT", "Transformed", QgsProcessing.TypeVectorAnyGeometry))
        self.addOutput(QgsProcessingOutputNumber("CONVERTED", "Features converted"))
        self.addOutput(QgsProcessingOutputNumber("FAILED", "Features that failed"))
        self.addOutput(QgsProcessingOutputNumber("WRITTEN", "Features written"))

    def systems(self, fylk, parameters, context, source_crs):
        """(source System, target System) of the request, or a refusal."""
        source = system_of_option(self.parameterAsEnum(parameters, "SOURCE_SYSTEM", context))
        if source is None:
            source = system_of_crs(fylk, source_crs)
            if source is None:
                raise QgsProcessingException(
                    "the layer's coordinate reference system %s is none of the county's "
                    "systems: choose the source system" % crs_words(source_crs))
        target = system_of_option(self.parameterAsEnum(parameters, "TARGET_SYSTEM", context))
        if target is None:
            crs = self.parameterAsCrs(parameters, "TARGET_CRS", context)
            if not crs.isValid():
                raise QgsProcessingException("no target: choose a target system or give a "
                                             "target CRS")
            target = system_of_crs(fylk, crs)
            if target is None:
                raise QgsProcessingException(
                    "the target CRS %s is none of the county's systems" % crs_words(crs))
        return source, target

    def processAlgorithm(self, parameters, context, feedback):
        # Python's cyclic collector paused while the features are held: it
        # would otherwise walk the growing lists of features' wrappers again
        # and again (100 000 points: reading them 0.65-0.75 s, 0.4-0.5 s
        # paused); a cycle made meanwhile waits for its next run.
        collecting = gc.isenabled()
        gc.disable()
        try:
            return self._transform(parameters, context, feedback)
        finally:
            if collecting:
                gc.enable()

    def _transform(self, parameters, context, feedback):
        fylk = self.fylk_module()
        layer = self.parameterAsSource(parameters, "INPUT", context)
        if layer is None:
            raise QgsProcessingException(self.invalidSourceError(parameters, "INPUT"))
        source, target = self.systems(fylk, parameters, context, layer.sourceCrs())
        on_failure = self.on_failure(parameters, context)
        library = self.library(fylk, parameters, context, feedback)
        feedback.pushInfo("from %s to %s" % (source.label, target.label))
        force_z = target.kind == "geocentric"

        # Read: the features (kept, each with its geometry, until written)
        # and their geometries' WKB.
        total = max(layer.featureCount(), 1)
        features, geometry_of = [], []
        batch = GeometryBatch()
        # Every vertex is converted whatever the geometry's validity (a
        # self-intersecting ring stays as it was drawn): no validity filter.
        features_in = layer.getFeatures(QgsFeatureRequest(),
                                        QgsProcessingFeatureSource.FlagSkipGeometryValidityChecks)
        while True:  # a chunk of features at a time, between checks of cancellation
            chunk = list(itertools.islice(features_in, _BATCH))
            if not chunk or feedback.isCanceled():
                break
            # One pass a feature: a null geometry's WKB is empty.
            if force_z:
                chunk_wkb = [bytes(_with_z(feature.geometry()).asWkb()) for feature in chunk]
            else:
                chunk_wkb = [bytes(feature.geometry().asWkb()) for feature in chunk]
            if all(chunk_wkb):
                first = batch.add_many(chunk_wkb)
                geometry_of.extend(range(first, first + len(chunk_wkb)))
            else:
                first = batch.add_many([wkb for wkb in chunk_wkb if wkb])
                indices = iter(range(first, len(batch)))
                geometry_of.extend(next(indices) if wkb else -1 for wkb in chunk_wkb)
            features.extend(chunk)
            feedback.setProgress(40.0 * len(features) / total)
        if feedback.isCanceled():
            return {}

        # Convert: every vertex in one call of the batch engine.
        feedback.setProgress(40.0)
        try:
            wkbs, codes = batch.convert(Road(library, source, target))
        except (OSError, ValueError) as exc:
            raise QgsProcessingException("the conversion failed: %s" % exc)
        if feedback.isCanceled():
            return {}
        feedback.setProgress(50.0)

        # The failures, in the layer's order; the geometry type written.
        declared = layer.wkbType()
        failures = {}
        owner = {index: feature for feature, index in zip(features, geometry_of) if index >= 0
                 and codes[index] > 0}
        for index in sorted(owner):
            code, fid = codes[index], owner[index].id()
            words = failure_words(fylk, code)
            if on_failure == "stop":
                raise QgsProcessingException("feature %d: code %d: %s; stopped, nothing written"
                                             % (fid, code, words))
            failures[code] = failures.get(code, 0) + 1
            if on_failure == "skip":
                feedback.reportError("feature %d: left out: %d: %s" % (fid, code, words))
            else:
                feedback.reportError("feature %d: written with an empty geometry: %d: %s"
                                     % (fid, code, words))
                wkbs[index] = empty_wkb(wkbs[index])
        # An empty geometry fits a layer of any type; a left-out one is none.
        left_out = owner if on_failure == "skip" else {}
        types = {wkb_type(header) for header in
                 {wkbs[i][:5] for i, v in enumerate(batch.vertices) if v and i not in left_out}}
        if force_z:
            declared = QgsWkbTypes.addZ(declared)
        if not types or types <= {declared}:
            out_type = declared
        elif len(types) == 1:
            out_type = QgsWkbTypes.Type(types.pop())
        elif any(QgsWkbTypes.hasZ(t) or QgsWkbTypes.hasM(t) for t in types):
            # QGIS's writer gives a layer of mixed types (Geometry) no Z or M
            # and drops them from every geometry written into it.
            raise QgsProcessingException(
                "the layer holds geometries of several types (%s) with Z or M, which QGIS "
                "writes only without them: select the features of one type first, or "
                "convert the dataset with fylktrans vector" % ", ".join(
                    sorted(QgsWkbTypes.displayString(t) for t in types)))
        else:
            out_type = QgsWkbTypes.Unknown
            feedback.pushInfo("the geometries are of several types: the output layer is of "
                              "type Geometry")

        # Write: only now is the output made.
        crs = crs_of_system(fylk, target)
        sink, dest_id = self.make_sink(parameters, context, layer.fields(), out_type, crs)
        written = 0
        converted = sum(1 for code in codes if code <= 0)
        kept = [(feature, index) for feature, index in zip(features, geometry_of)
                if index < 0 or index not in left_out]
        for start in range(0, len(kept), _BATCH):
            if feedback.isCanceled():
                break
            pending = kept[start:start + _BATCH]
            for feature, index in pending:
                if index >= 0:
                    geometry = QgsGeometry()
                    geometry.fromWkb(wkbs[index])
                    feature.setGeometry(geometry)
            sink.addFeatures([feature for feature, _ in pending], QgsFeatureSink.FastInsert)
            written += len(pending)
            feedback.setProgress(50.0 + 50.0 * (start + len(pending)) / max(len(kept), 1))
        without = sum(1 for index in geometry_of if index < 0)
        summary = "%d features converted" % converted
        if failures:
            summary += ", %d %s (%s)" % (
                sum(failures.values()),
                "left out" if on_failure == "skip" else "written with an empty geometry",
                ", ".join("code %d: %d" % item for item in sorted(failures.items())))
        if without:
            summary += ", %d without geometry copied" % without
        feedback.pushInfo(summary)
        return {"OUTPUT": dest_id, "CONVERTED": converted,
                "FAILED": sum(failures.values()), "WRITTEN": written}
