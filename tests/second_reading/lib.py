"""ctypes access to the built libraries (every argument by pointer)."""
import ctypes as C
import os

from .tables import ROOT


def load(name, build=None):
    build = build or os.environ.get("FYLK_BUILD_DIR", os.path.join(ROOT, "build"))
    return C.CDLL(os.path.join(build, "lib%s.so" % name))


def tavi(lib, from_code, n, e, to_code, h=0.0):
    no, eo, ho = C.c_double(), C.c_double(), C.c_double()
    err = C.c_int16()
    lib._TaviTrans(C.byref(C.c_int16(from_code)), C.byref(C.c_double(n)), C.byref(C.c_double(e)),
                   C.byref(C.c_double(h)), C.byref(C.c_int16(to_code)), C.byref(no), C.byref(eo),
                   C.byref(ho), C.byref(err))
    return no.value, eo.value, err.value


def geo(lib, from_type, from_zone, n, e, to_type, to_zone, h=0.0):
    no, eo, ho = C.c_double(), C.c_double(), C.c_double()
    err = C.c_int16()
    tz = C.c_int16(to_zone)
    lib._GeoTrans(C.byref(C.c_int16(from_type)), C.byref(C.c_int16(from_zone)),
                  C.byref(C.c_double(n)), C.byref(C.c_double(e)), C.byref(C.c_double(h)),
                  C.byref(C.c_int16(to_type)), C.byref(tz), C.byref(no), C.byref(eo),
                  C.byref(ho), C.byref(err))
    return no.value, eo.value, tz.value, err.value


def finn_akse(lib, lon, axis):
    a = C.c_int32(axis)
    lib._FinnAkse(C.byref(C.c_double(lon)), C.byref(a))
    return a.value


def finn_sone(lib, lon, zone):
    z = C.c_int32(zone)
    lib._FinnSone(C.byref(C.c_double(lon)), C.byref(z))
    return z.value


def finomr(lib, lat, lon):
    i = C.c_int32()
    lib._finomr(C.byref(C.c_double(lat)), C.byref(C.c_double(lon)), C.byref(i))
    return i.value
