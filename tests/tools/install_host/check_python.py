"""The installed Python module finds the installed libraries by itself, and
its array form the installed batch engine beside them."""
import fylk

lib = fylk.Library("renovated")
print(lib.path, lib.version(), lib.transform(53, 1, (466705.373, -48153.626, 100.0)).code)
try:
    import numpy
except ImportError:
    numpy = None
if numpy is not None:
    out = lib.transform(53, 1, numpy.array([[466705.373, -48153.626, 100.0]] * 4), workers=2)
    print("arrays", fylk.arrays.find_engine(lib.path), out.code.tolist())
