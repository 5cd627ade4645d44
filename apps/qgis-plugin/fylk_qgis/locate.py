"""Finding the Python module fylk, its libraries and the converter fylktrans.

The module comes from, in this order: the folder of the plugin setting
"Folder holding the Python module fylk" (Processing options, provider fylk),
the folder in the environment variable FYLK_PYTHON_DIR, then Python's own
path, where the Debian package python3-fylk puts it
(/usr/lib/python3/dist-packages/fylk).  The libraries come from the folder
of the setting "Folder of the fylk libraries" when it is set (passed to the
module as FYLK_LIBRARY_DIR), else from the module's own search (its
installation's library folder, the system's through the dynamic loader,
where libfylk1 puts them).  When something cannot be found, the message
names every place that was tried.
"""

import importlib
import os
import shutil
import sys

# The setting names of the provider (ProcessingConfig) and the environment
# variables that stand in for them.
PYTHON_DIR_SETTING = "FYLK_PYTHON_DIR"
LIBRARY_DIR_SETTING = "FYLK_LIBRARY_DIR"
FYLKTRANS_SETTING = "FYLK_FYLKTRANS"

DEBIAN_MODULE_DIR = "/usr/lib/python3/dist-packages"


class NotFound(Exception):
    """The module, a library or the converter cannot be found; the message
    says where it was looked for."""


def setting(name):
    """A provider setting (Processing options), else the environment
    variable of the same name, else ""."""
    value = ""
    try:
        from processing.core.ProcessingConfig import ProcessingConfig
        value = ProcessingConfig.getSetting(name) or ""
    except Exception:  # Processing not loaded (a bare script): the environment only
        value = ""
    if not value:
        value = os.environ.get(name, "")
    return str(value).strip()


def import_fylk():
    """The module fylk, imported from the configured folder or Python's
    path; NotFound naming the places tried."""
    folder = setting(PYTHON_DIR_SETTING)
    if folder:
        folder = os.path.abspath(os.path.expanduser(folder))
        if not os.path.isfile(os.path.join(folder, "fylk", "__init__.py")):
            raise NotFound("the Python module fylk is not in the configured folder %s "
                           "(setting or environment variable %s): no %s"
                           % (folder, PYTHON_DIR_SETTING,
                              os.path.join(folder, "fylk", "__init__.py")))
        loaded = sys.modules.get("fylk")
        if loaded is not None and not os.path.abspath(loaded.__file__).startswith(folder + os.sep):
            # Another copy was imported earlier: take the configured one.
            for name in [n for n in sys.modules if n == "fylk" or n.startswith("fylk.")]:
                del sys.modules[name]
        if folder not in sys.path:
            sys.path.insert(0, folder)
    library_dir = setting(LIBRARY_DIR_SETTING)
    if library_dir:
        os.environ["FYLK_LIBRARY_DIR"] = os.path.abspath(os.path.expanduser(library_dir))
    try:
        fylk = importlib.import_module("fylk")
        importlib.import_module("fylk.arrays")
        import numpy  # noqa: F401  (the module's array path)
    except ImportError as exc:
        places = ([folder] if folder else []) + [p for p in sys.path if p]
        raise NotFound("cannot import the Python module fylk (%s); looked in: %s. Install the "
                       "Debian package python3-fylk (it puts the module in %s/fylk) and "
                       "python3-numpy, or name the folder holding fylk/ in the Processing "
                       "option 'Folder holding the Python module fylk' or in the environment "
                       "variable %s" % (exc, ", ".join(places), DEBIAN_MODULE_DIR,
                                         PYTHON_DIR_SETTING)) from None
    return fylk


def load_library(fylk, basis):
    """fylk.Library of the basis; NotFound with the module's list of the
    files it tried."""
    try:
        return fylk.Library(basis)
    except OSError as exc:
        raise NotFound("%s. The Debian package libfylk1 puts the libraries in the system's "
                       "library folder; name another folder in the Processing option 'Folder "
                       "of the fylk libraries' (or FYLK_LIBRARY_DIR)" % exc) from None


def find_fylktrans():
    """The converter fylktrans: the setting (or FYLK_FYLKTRANS), else PATH,
    else /usr/bin/fylktrans (the Debian package fylk-tools)."""
    tried = []
    configured = setting(FYLKTRANS_SETTING)
    if configured:
        configured = os.path.abspath(os.path.expanduser(configured))
        if os.path.isfile(configured) and os.access(configured, os.X_OK):
            return configured
        raise NotFound("the configured fylktrans %s (setting or environment variable %s) is "
                       "not an executable file" % (configured, FYLKTRANS_SETTING))
    found = shutil.which("fylktrans")
    if found:
        return found
    tried.append("PATH (%s)" % os.environ.get("PATH", ""))
    if os.access("/usr/bin/fylktrans", os.X_OK):
        return "/usr/bin/fylktrans"
    tried.append("/usr/bin/fylktrans")
    raise NotFound("fylktrans not found; looked in %s. Install the Debian package fylk-tools, "
                   "or name the program in the Processing option 'The converter fylktrans' "
                   "(or %s)" % (", ".join(tried), FYLKTRANS_SETTING))
