"""The plugin: registers the Processing provider fylk and keeps it
referenced for as long as the plugin is loaded (a provider that Python lets
go of leaves QGIS's registry with algorithms that are "not found")."""

from qgis.core import QgsApplication

from .provider import FylkProvider


class FylkPlugin:

    def __init__(self, iface=None):
        self.iface = iface
        self.provider = None

    def initProcessing(self):
        if self.provider is None:
            self.provider = FylkProvider()
            QgsApplication.processingRegistry().addProvider(self.provider)

    def initGui(self):
        self.initProcessing()

    def unload(self):
        if self.provider is not None:
            QgsApplication.processingRegistry().removeProvider(self.provider)
            self.provider = None
