"""The set-up of a loaded copy: its height model (a grid file named, the one
of lutrfnor.ini, or the grid shipped with fylk found in the data folders)
and its common points (extra points read from a file, fylkold's listing).
The batch engine repeats the set-up in each of its loads from the copy's
record."""

import ctypes
import math
import os

from . import _places
from ._binding import byref, f64, i16, name_argument
from ._results import EXTRA_POINTS_MEANINGS, NAME_MEANINGS, FylkError, code_meaning, file_error

DEFAULT_GRID = "LUVREF96.BIN"


class SetUp:
    """The height model and the common points of ``Library``."""

    # ---- height model -------------------------------------------------------

    def set_height_model(self, path):
        """Names the height grid file (InitLuTrans)."""
        err = i16()
        with self._lock:
            self._fn["InitLuTrans"](*name_argument(path), byref(err))
            # Set up, even when it failed: the copy's grid name is now the
            # one asked for (or blank), and no default is put in its place.
            self._copy.height_model_set = True
            self._setup["height"] = ("file", path) if err.value == 0 else None
        if err.value != 0:
            raise file_error(err.value, "height model %s" % (path,), NAME_MEANINGS,
                             "the file cannot be opened")

    def height_model_from_ini(self):
        """Takes the grid name from lutrfnor.ini in the current directory
        (InitLutrf); returns its code (0, 1 or 5: with 1 or 5 the default
        name LUVREF96.BIN was taken)."""
        err = i16()
        with self._lock:
            self._fn["InitLutrf"](byref(err))
            self._copy.height_model_set = True
            self._setup["height"] = ("ini",) if err.value == 0 else None
        if err.value != 0:  # the default name was taken: the engine repeats it by name
            name = self.height_model_file()
            with self._lock:
                self._setup["height"] = ("file", name) if name else None
        return err.value

    def use_default_height_model(self):
        """The converter's order: lutrfnor.ini in the current directory when
        it exists and is usable, else the grid shipped with fylk
        ($FYLK_DATA_DIR, the installation's share/fylk, the source data/).
        Returns the grid file name in use, or None when none was found."""
        if os.path.isfile("lutrfnor.ini") and self.height_model_from_ini() == 0:
            return self.height_model_file()
        for folder in _places.data_dirs():
            grid = os.path.join(folder, DEFAULT_GRID)
            if os.path.isfile(grid):
                self.set_height_model(grid)
                return grid
        return None

    def _ensure_height_model(self):
        """The converter's default set-up, once per loaded copy, unless the
        copy's height model was set up already (by any Library of it)."""
        if not self._copy.height_model_set:
            self.use_default_height_model()

    def height_model_file(self):
        """The stored grid file name (GetVref, blanks in it included), or None
        before any setting."""
        name = ctypes.create_string_buffer(128)
        length, err = i16(), i16()
        with self._lock:
            self._fn["GetVref"](name, byref(length), byref(err))
        if err.value != 0:
            return None
        # The whole stored name, as the lookups use it: GetVref's length
        # counts only the characters before the first blank.
        return os.fsdecode(name.raw.split(b"\0")[0].rstrip(b" "))

    def height_model_value(self, lat, lon):
        """Height-model value (m) at a EUREF89 position in degrees (gdec);
        the grid is found as for transform_types."""
        self._ensure_height_model()
        la, lo, value, err = f64(math.radians(lat)), f64(math.radians(lon)), f64(), i16()
        with self._lock:
            self._fn["gdec"](byref(la), byref(lo), byref(value), byref(err))
        if err.value != 0:
            raise FylkError(err.value)
        return value.value

    # ---- common points ------------------------------------------------------

    def use_extra_points(self, path, mode="add"):
        """Reads extra common points (EkstrapktOn): mode "add" to the
        built-in points or "replace" them."""
        modes = {"add": 1, "replace": 2}
        if mode not in modes:
            raise ValueError("mode must be 'add' or 'replace', not %r" % (mode,))
        err = i16()
        with self._lock:
            self._fn["EkstrapktOn"](*name_argument(path), byref(i16(modes[mode])), byref(err))
            if err.value == 0:
                self._setup["extra"] = (path, modes[mode])
            else:
                self._fn["EkstrapktOff"]()
                self._setup["extra"] = None
        if err.value != 0:
            raise file_error(err.value, "extra points %s" % (path,), EXTRA_POINTS_MEANINGS,
                             code_meaning(err.value))

    def extra_points_off(self):
        """Switches the extra common points off (EkstrapktOff)."""
        with self._lock:
            self._fn["EkstrapktOff"]()
            self._setup["extra"] = None

    def write_common_points(self, path):
        """fylkold only: writes its common points to a file (SkrivFellespkt)."""
        fn = self._fn.get("SkrivFellespkt")
        if fn is None:
            raise NotImplementedError("fylkren has no listing of its common points")
        err = i16()
        with self._lock:
            fn(*name_argument(path), byref(err))
        if err.value != 0:
            raise file_error(err.value, path, NAME_MEANINGS, "cannot be written")

    def _setup_record(self):
        """The set-up the batch engine repeats in each of its loads."""
        with self._lock:
            return dict(self._setup)
