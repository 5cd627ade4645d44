"""Python binding of fylk, the Revaruvo coordinate-transformation libraries.

Loads one deliverable (``libfylkold.so``, county formula on the older MRB 1948
basis, or ``libfylkren.so``, the renovated basis) with ctypes, binding every
entry point by its underscored export as any host does, and offers::

    >>> import fylk
    >>> lib = fylk.Library("old")                  # or "renovated"
    >>> r = lib.transform(1, 22, (50157.292, -17879.711, 12.4))   # n, e, h
    >>> round(r.n, 3), round(r.e, 3), r.h, r.code, r.quality_class
    (6483496.614, 310112.642, 12.4, 0, None)
    >>> fylk.Library("renovated").transform(1, 22, (50157.292, -17879.711)).quality_class
    -13
    >>> rs = lib.transform(1, 22, [(50157.292, -17879.711, 12.4), (66823.71, 2543.37)])
    >>> [(round(r.n, 3), round(r.e, 3), r.h) for r in rs]       # a list of results
    [(6483496.614, 310112.642, 12.4), (6499251.89, 331246.326, 0.0)]
    >>> lib.transform_types((4, 1), (7, 0), (50157.292, -17879.711, 12.4)).zone  # the chosen zone
    32
    >>> lib.transform(1, 22, (-17879.711, 50157.292))             # easting first: no such point
    Traceback (most recent call last):
    ...
    fylk.FylkError: error 19: source coordinates outside the range of their system, or the point lies outside the county area

numpy arrays (N x 2 or N x 3, or a tuple of n, e, h columns) and pandas
DataFrames go through the batch engine on every core (``fylk.arrays``);
``fylk.dask`` converts a Dask DataFrame on the workers of a cluster.

Systems are Tavi codes (``transform``) or system types with their zone or axis
(``transform_types``); ``fylk.TAVI_CODES`` and ``fylk.SYSTEM_TYPES`` name them.
Both also take ``"EPSG:n"`` for a system with an EPSG code (``fylk.EPSG``, read
from ``epsg.txt``, the converter's table too); the coordinates stay in the
library's order, northing (latitude) first, whatever the EPSG axis order.
Coordinates are (northing, easting, height) in metres for plane systems,
(latitude, longitude, height) for geographic ones and (X, Y, Z) for EUREF89
geocentric.  Angles are in decimal degrees unless ``angles="sec"`` asks for
the library's own seconds of arc; MRB 1948 geographic longitudes (Tavi code 9,
system type 5) are counted from the Oslo meridian, as in the library.

A failed point raises ``FylkError`` (its ``code`` is the library's error code,
``meaning`` the code in words, ``index`` the point's place in a sequence);
``errors="keep"`` returns it as a result with ``ok`` false instead.  A
negative code is a delivered result with fylkren's quality class.

Where the library is looked for: the ``path`` argument (a file or a folder),
the folder in ``FYLK_LIBRARY_DIR``, the library folder of the installation
this package belongs to, the ``build`` folder of the source tree, and the
dynamic loader's own search.  The entry points are not re-entrant: calls to
one loaded library are serialised by a lock.
"""

# fylk.arrays, fylk.epsg and fylk.geo come with the package (fylk.dask is
# imported as such); the names are the package's own, from its inner modules.
from . import arrays, epsg, geo  # noqa: F401
from ._binding import find_library
from ._library import Library
from ._results import FylkError, MapSheet, Result, code_meaning
from ._systems import SYSTEM_TYPES, TAVI_CODES
from .epsg import (EPSG, EpsgIdentity, epsg_of_tavi, epsg_of_type,  # noqa: F401
                   parse_epsg_name, system_of_epsg)
from .geo import transform_geodataframe  # GeoPandas is imported when it is called

__all__ = [
    "Library", "Result", "FylkError", "MapSheet",
    "TAVI_CODES", "SYSTEM_TYPES", "code_meaning", "find_library",
    "EPSG", "EpsgIdentity", "epsg_of_tavi", "epsg_of_type", "system_of_epsg",
    "transform_geodataframe",
]
