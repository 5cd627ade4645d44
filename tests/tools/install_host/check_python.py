"""The installed Python module finds the installed libraries by itself."""
import fylk

lib = fylk.Library("renovated")
print(lib.path, lib.version(), lib.transform(53, 1, (466705.373, -48153.626, 100.0)).code)
