"""Built-in common-point tables, read as numbers from the deliverables' data
sources (fylkold/rogah_tables.cpp, fylkren/rogal_tables.cpp).

Only the numeric array initialisers are read: comments are dropped, then the
list of numbers between the braces of each named array is parsed.
"""
import os
import re

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def _arrays(path):
    text = open(path, encoding="utf-8").read()
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    text = re.sub(r"//[^\n]*", "", text)
    out = {}
    for m in re.finditer(r"double\s+(\w+)\s*\[\s*(\d+)\s*\]\s*=\s*\{(.*?)\}", text, re.S):
        values = [float(v) for v in m.group(3).replace("\n", " ").split(",") if v.strip()]
        if len(values) != int(m.group(2)):
            raise ValueError("%s: %d values, %s declared" % (m.group(1), len(values), m.group(2)))
        out[m.group(1)] = values
    return out


def renovated():
    """fylkren's 871 points as four lists (lat, lon, dlat, dlon), degrees."""
    a = _arrays(os.path.join(ROOT, "fylkren", "rogal_tables.cpp"))
    return a["ROGALB"], a["ROGALL"], a["ROGALDB"], a["ROGALDL"]


def older():
    """fylkold's 798 points as four lists (lat, lon, dlat, dlon), degrees."""
    a = _arrays(os.path.join(ROOT, "fylkold", "rogah_tables.cpp"))
    return a["rogahB"], a["rogahL"], a["rogahDB"], a["rogahDL"]
