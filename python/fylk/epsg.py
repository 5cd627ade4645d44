"""EPSG identities of fylk's coordinate systems, read from ``epsg.txt`` beside
this file (the table the converter fylktrans is built from; its header
describes the columns)::

    >>> import fylk
    >>> fylk.EPSG[25832]
    EpsgIdentity(epsg=25832, type=7, zone=32, tavi=22, axes='EN', main=True)
    >>> fylk.epsg_of_tavi(22)                # the code written for Tavi code 22
    25832
    >>> fylk.epsg_of_type(4, 1)
    27391
    >>> fylk.system_of_epsg("EPSG:3044")     # the identity of an EPSG name or number
    EpsgIdentity(epsg=3044, type=7, zone=32, tavi=22, axes='NE', main=False)

``axes`` is the order of the EPSG system's axes ("NE" northing or latitude
first, "EN" easting first, "XYZ"); coordinates passed to the library are
always northing (latitude) first.  The local plane system has no EPSG code.
"""

import os
import re
from typing import NamedTuple, Optional

__all__ = ["EpsgIdentity", "EPSG", "epsg_of_tavi", "epsg_of_type", "system_of_epsg",
           "parse_epsg_name", "TABLE_FILE"]

TABLE_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "epsg.txt")

_ROW = re.compile(r"^(\d+)\s+(\d+)\s+(\d+)\s+(\d+|-)\s+(NE|EN|XYZ)\s+(main|alias)\s*$")
_NAME = re.compile(r"^epsg:(\d+)$", re.IGNORECASE)


class EpsgIdentity(NamedTuple):
    epsg: int
    type: int            # system type of GeoTrans
    zone: int            # UTM zone or axis; 0 elsewhere
    tavi: Optional[int]  # Tavi code, None when the system has none
    axes: str            # "NE", "EN" or "XYZ"
    main: bool           # the code written for the system; otherwise an alias


def _read(path):
    rows = {}
    with open(path, encoding="utf-8") as table:
        for number, line in enumerate(table, 1):
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            m = _ROW.match(line)
            if not m:
                raise ValueError("%s:%d: a row must be 'epsg type zone tavi NE|EN|XYZ "
                                 "main|alias', not %r" % (path, number, line.rstrip()))
            epsg, typ, zone, tavi, axes, role = m.groups()
            rows[int(epsg)] = EpsgIdentity(int(epsg), int(typ), int(zone),
                                           None if tavi == "-" else int(tavi), axes,
                                           role == "main")
    return rows


EPSG = _read(TABLE_FILE)


def parse_epsg_name(text):
    """The number of "EPSG:n" (any case), or None."""
    m = _NAME.match(text.strip()) if isinstance(text, str) else None
    return int(m.group(1)) if m else None


def system_of_epsg(code):
    """The EpsgIdentity of an EPSG code (a number or "EPSG:n"); ValueError when
    it names none of our systems."""
    number = parse_epsg_name(code) if isinstance(code, str) else code
    try:
        return EPSG[int(number)]
    except (KeyError, TypeError, ValueError):
        raise ValueError("%r is none of fylk's systems (EPSG codes: %s)"
                         % (code, ", ".join(str(k) for k in sorted(EPSG)))) from None


def epsg_of_tavi(code):
    """The EPSG code written for a Tavi code, or None (local plane system)."""
    for row in EPSG.values():
        if row.main and row.tavi == code:
            return row.epsg
    return None


def epsg_of_type(system_type, zone=0):
    """The EPSG code written for a system type and zone or axis, or None."""
    for row in EPSG.values():
        if row.main and row.type == system_type and row.zone == zone:
            return row.epsg
    return None
