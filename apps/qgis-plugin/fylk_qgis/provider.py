"""The Processing provider fylk: its algorithms and its settings (where the
module fylk, its libraries and fylktrans are found when not where the Debian
packages put them)."""

import os

from qgis.core import QgsProcessingProvider
from qgis.PyQt.QtGui import QIcon

from . import locate
from .alg_layers import CountyLayers
from .alg_table import TransformTable
from .alg_vector import TransformVector

ICON = os.path.join(os.path.dirname(__file__), "icon.png")

_SETTINGS = [
    (locate.PYTHON_DIR_SETTING, "Folder holding the Python module fylk (empty: Python's path, "
     "where python3-fylk puts it)", "FOLDER"),
    (locate.LIBRARY_DIR_SETTING, "Folder of the fylk libraries (empty: the module's own "
     "search, the system's library folder for libfylk1)", "FOLDER"),
    (locate.FYLKTRANS_SETTING, "The converter fylktrans (empty: PATH, /usr/bin/fylktrans)",
     "FILE"),
]


class FylkProvider(QgsProcessingProvider):

    def id(self):
        return "fylk"

    def name(self):
        return "fylk (exact county formula of Revaruvo)"

    def icon(self):
        return QIcon(ICON)

    def load(self):
        try:
            from processing.core.ProcessingConfig import ProcessingConfig, Setting
        except ImportError:  # Processing's Python side is absent: no settings
            return super().load()
        for name, description, kind in _SETTINGS:
            ProcessingConfig.addSetting(Setting(self.name(), name, description, "",
                                                valuetype=getattr(Setting, kind)))
        ProcessingConfig.readSettings()
        self.refreshAlgorithms()
        return True

    def unload(self):
        try:
            from processing.core.ProcessingConfig import ProcessingConfig
        except ImportError:
            return
        for name, _, _ in _SETTINGS:
            ProcessingConfig.removeSetting(name)

    def loadAlgorithms(self):
        for algorithm in (TransformVector(), TransformTable(), CountyLayers()):
            self.addAlgorithm(algorithm)
