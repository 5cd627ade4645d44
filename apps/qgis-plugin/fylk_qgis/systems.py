"""The county's coordinate systems as the algorithms offer them, and their
coordinate reference systems in QGIS.

The enumeration parameters list SYSTEMS by position: a parameter's value is
the index into this list (QGIS 3.22 cannot give an option another value
than its index), and the index is mapped to the Tavi code, system type and
zone here, never taken for a code.  EPSG codes come from the module fylk's
table (fylk.EPSG) when a system is used; the labels repeat them for the
user.  MRB 1948 geographic is offered twice: with longitudes from Oslo (the
library's Tavi code 9, EPSG:4817) and from Greenwich (EPSG:4273, the system
of the county's own layers), whose longitudes are shifted by the Oslo
meridian on the way in and out, as fylktrans vector does.
"""

from typing import NamedTuple, Optional

OSLO_MERIDIAN_SECONDS = 38602.5   # 10 deg 43' 22.5" east of Greenwich
SECONDS_PER_DEGREE = 3600.0
EPSG_MRB_GREENWICH = 4273
LOCAL_PLANE = 10
# The names fylktrans writes for the local plane system's coordinate system
# (a local system without an EPSG code), recognised again as a source.
LOCAL_PLANE_NAMES = {1: "Revaruvo local plane system, axis-1 form",
                     2: "Revaruvo local plane system, axis-2 form"}


class System(NamedTuple):
    label: str
    tavi: Optional[int]   # None: no Tavi code (EUREF89 geocentric)
    type: int             # system type of GeoTrans
    zone: int             # UTM zone, MRB 1948 axis, local plane form; 0 elsewhere
    greenwich: bool = False

    @property
    def kind(self):
        if self.type in (2, 5, 6):
            return "geographic"
        return "geocentric" if self.type == 8 else "plane"


SYSTEMS = (
    [System("MRB 1948 axis %d (Tavi code %d, EPSG:%d)" % (a, a, 27390 + a), a, 4, a)
     for a in range(1, 9)]
    + [System("MRB 1948 geographic, longitudes from Oslo (Tavi code 9, EPSG:4817)", 9, 5, 0),
       System("MRB 1948 geographic, longitudes from Greenwich (EPSG:4273)", 9, 5, 0, True),
       System("ED50 geographic (Tavi code 50, EPSG:4230)", 50, 2, 0)]
    + [System("ED50 UTM zone %d (Tavi code %d, EPSG:%d)" % (z, z, 23000 + z), z, 3, z)
       for z in range(31, 37)]
    + [System("EUREF89 geographic (Tavi code 84, EPSG:4258)", 84, 6, 0)]
    + [System("EUREF89 UTM zone %d (Tavi code %d, EPSG:%d)" % (z, z - 10, 25800 + z), z - 10, 7,
              z) for z in range(31, 37)]
    + [System("EUREF89 geocentric X, Y, Z (EPSG:4936)", None, 8, 0),
       System("local plane system, axis-1 form (Tavi code 53, no EPSG code)", 53, LOCAL_PLANE, 1),
       System("local plane system, axis-2 form (Tavi code 54, no EPSG code)", 54, LOCAL_PLANE, 2)]
)

GREENWICH = next(s for s in SYSTEMS if s.greenwich)

# The first option of a source list: the layer's own coordinate system; of a
# target list: the target CRS parameter.
FROM_LAYER = "the layer's coordinate reference system"
BY_TARGET_CRS = "the target CRS given above"


def system_of_option(index, first_option_means_none=True):
    """The System of an enumeration value (an index into [first option] +
    SYSTEMS), None for the first option."""
    index = int(index)
    if first_option_means_none:
        if index == 0:
            return None
        index -= 1
    if not 0 <= index < len(SYSTEMS):
        raise ValueError("no system at option %d" % index)
    return SYSTEMS[index]


def _system_of_type(fylk, type_, zone):
    for s in SYSTEMS:
        if s.type == type_ and s.zone == zone and not s.greenwich:
            return s
    return None


def system_of_crs(fylk, crs):
    """The System of a QgsCoordinateReferenceSystem that is one of ours (by
    its EPSG code, else by its definition, else the local plane system by
    the name fylktrans writes for it), or None."""
    from qgis.core import QgsCoordinateReferenceSystem
    if crs is None or not crs.isValid():
        return None
    authid = crs.authid()
    if authid.upper().startswith("EPSG:"):
        code = int(authid.split(":")[1])
        if code == EPSG_MRB_GREENWICH:
            return GREENWICH
        row = fylk.EPSG.get(code)
        return None if row is None else _system_of_type(fylk, row.type, row.zone)
    for form, name in LOCAL_PLANE_NAMES.items():
        if crs.description() == name or ('"%s"' % name) in crs.toWkt():
            return _system_of_type(fylk, LOCAL_PLANE, form)
    proj = crs.toProj()
    if proj:
        for code in sorted(fylk.EPSG) + [EPSG_MRB_GREENWICH]:
            ours = QgsCoordinateReferenceSystem("EPSG:%d" % code)
            if ours.isValid() and ours.toProj() == proj:
                return system_of_crs(fylk, ours)
    return None


def crs_words(crs):
    if crs is None or not crs.isValid():
        return "none"
    name = crs.description() or "unnamed"
    return "%s (%s)" % (name, crs.authid()) if crs.authid() else name


def crs_of_system(fylk, system):
    """The QgsCoordinateReferenceSystem written for a System: its EPSG code,
    or for the local plane system the local system fylktrans writes."""
    from qgis.core import QgsCoordinateReferenceSystem
    if system.type == LOCAL_PLANE:
        return QgsCoordinateReferenceSystem.fromWkt(
            'LOCAL_CS["%s",UNIT["Meter",1],AXIS["Easting",EAST],AXIS["Northing",NORTH]]'
            % LOCAL_PLANE_NAMES[system.zone])
    code = EPSG_MRB_GREENWICH if system.greenwich else fylk.epsg_of_type(system.type, system.zone)
    return QgsCoordinateReferenceSystem("EPSG:%d" % code)
