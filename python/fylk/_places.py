"""Where the package looks for the deliverables and for the data shipped with
fylk: a folder named by an environment variable, then the folder of the
installation this package belongs to (recorded in ``_install`` when it is
installed, relative to the package) or, in the source tree, the tree's own
folder."""

import os

from . import _versions

PACKAGE_DIR = os.path.dirname(os.path.abspath(__file__))

try:  # written by the installation
    from . import _install
except ImportError:  # the source tree
    _install = None


def _folders(variable, installed, in_source_tree):
    """The folder in the environment variable (when set), then the
    installation's folder (its record's entry ``installed``) or the source
    tree's (``in_source_tree``, relative to the package)."""
    folders = []
    env = os.environ.get(variable)
    if env:
        folders.append(env)
    relative = in_source_tree if _install is None else getattr(_install, installed)
    folders.append(os.path.normpath(os.path.join(PACKAGE_DIR, relative)))
    return folders


def library_candidates(name, path=None):
    """The files to try for the library file ``name``, in order: ``path``
    (the file itself, or its folder) alone when given; else
    ``FYLK_LIBRARY_DIR``, the installation's library folder or the source
    tree's build folder, and the SONAME (``libfylkold.so.1``) for the dynamic
    loader's own search.  In each folder the development link ``name``, then
    the SONAME, the one name a runtime installation has."""
    soname = _versions.soname(name)
    if path:
        return [path] if os.path.isfile(path) else [os.path.join(path, name),
                                                     os.path.join(path, soname)]
    folders = _folders("FYLK_LIBRARY_DIR", "LIBRARY_DIR", os.path.join("..", "..", "build"))
    return [os.path.join(folder, file) for folder in folders for file in (name, soname)] + [soname]


def data_dirs():
    """The folders that may hold the grid shipped with fylk:
    ``FYLK_DATA_DIR``, then the installation's share/fylk or the source
    tree's data/."""
    return _folders("FYLK_DATA_DIR", "DATA_DIR", os.path.join("..", "..", "data"))
