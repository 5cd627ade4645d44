"""What the library gives back: the result of a point, the map sheet of a
position, the failures (``FylkError``) and the meanings of the library's
codes in words."""

from typing import NamedTuple, Optional

_MEANINGS = {
    1: "name length 128 or more, or lutrfnor.ini without a usable [Geoide section",
    5: "a file cannot be opened",
    10: "national formula: cell search beyond its northern limit",
    19: "source coordinates outside the range of their system, "
        "or the point lies outside the county area",
    20: "county formula without common points",
    34: "local plane zone out of range, or no common family of axes or zones",
    35: "unknown system, or no road joins the pair",
    41: "national formula: axis out of range",
    42: "national formula: zone out of range",
    43: "national formula: northing outside the axis's range",
    51: "projection: bad direction",
    52: "projection: bad ellipsoid",
    53: "projection: latitude out of reach",
    54: "projection: inverse latitude below 0",
    60: "a coordinate, or a result, is not a finite number",
    61: "geocentric conversion: semi-axis out of range",
    62: "geocentric conversion: flattening out of range",
    63: "geocentric conversion: latitude out of range",
    64: "geocentric conversion: longitude out of range",
    70: "height model: the grid file cannot be read",
    71: "height model: the point lies outside the grid, or the grid has no data there",
    73: "height model: the grid file is missing or not a height grid",
    76: "backward county link: no axis for the longitude",
    77: "wanted axis outside 1..8 or UTM zone outside 1..60",
    78: "the road gives no usable result (not a finite number, or beyond what the target "
        "system holds)",
    90: "road between ED50 and EUREF89 for a point outside the county area",
    96: "automatic national axis: no axis for the longitude",
}

# The codes of the entry points that take a file name.
_NAME_TOO_LONG = "file name of 128 characters or more"
NAME_MEANINGS = {1: _NAME_TOO_LONG}
EXTRA_POINTS_MEANINGS = {
    1: _NAME_TOO_LONG,
    5: "the file cannot be opened",
    63: "more than 2500 points",
    65: "no zone or axis item in the header, or a data line whose numbers do not read or give "
        "no position in or near the county",
    66: "zone not 30..36 or axis not 1..8 in the header",
    67: "the header line cannot be read",
    69: "the file cannot be opened for reading",
}


def code_meaning(code):
    """The meaning of a transformation's code in words."""
    if code == 0:
        return "success"
    if code < 0:
        return "delivered, quality class %d of the county formula" % code
    if code >= 200:
        inner = _MEANINGS.get(code - 200, "height model lookup failed")
        return inner + "; coordinates computed with a height-model value of 0"
    return _MEANINGS.get(code, "failure")


class FylkError(Exception):
    """A failure reported by the library: ``code`` and its ``meaning``.

    ``index`` is the place of the point in a sequence (None for one point),
    ``result`` the failed result (coordinates None unless delivered)."""

    def __init__(self, code, meaning=None, index=None, result=None):
        self.code = code
        self.meaning = meaning if meaning is not None else code_meaning(code)
        self.index = index
        self.result = result
        where = "" if index is None else " (point %d)" % index
        super().__init__("error %d%s: %s" % (code, where, self.meaning))

    def __reduce__(self):
        # Rebuilt from its fields, not its message, so that an error raised
        # on a Dask worker reaches the client whole.
        return (type(self), (self.code, self.meaning, self.index, self.result))


def file_error(code, what, meanings, otherwise):
    """The FylkError of an entry point that failed on a file: ``what`` names
    the file, ``meanings`` the codes of the entry point (``otherwise`` for
    any other code)."""
    return FylkError(code, "%s: %s" % (what, meanings.get(code, otherwise)))


def check_errors(errors):
    """The per-point and array forms' ``errors``: "raise" or "keep"."""
    if errors not in ("raise", "keep"):
        raise ValueError("errors must be 'raise' or 'keep', not %r" % (errors,))


class Result(NamedTuple):
    """One transformed point.  ``zone`` is the zone or axis the library chose
    for a target zone of 0 (else the target zone); ``count`` and ``names``
    are fylkold's common points (with ``common_points=True``; count None when
    the road did not pass through the county formula)."""
    n: Optional[float]
    e: Optional[float]
    h: Optional[float]
    code: int
    zone: Optional[int] = None
    count: Optional[int] = None
    names: tuple = ()

    @property
    def ok(self):
        """True when the point converted (code 0 or a quality class)."""
        return self.code <= 0

    @property
    def quality_class(self):
        """fylkren's quality class (-1..-7, -11..-17), or None."""
        return self.code if self.code < 0 else None


class MapSheet(NamedTuple):
    sheet: Optional[int]
    quadrant: Optional[int]
    status: int  # 0 found, 1 near a border, 2 renumbered, -1 no sheet


# Named by the package, where they are imported from: tracebacks, reprs and
# pickles name a class by its module.
for _public in (FylkError, Result, MapSheet):
    _public.__module__ = "fylk"
del _public
