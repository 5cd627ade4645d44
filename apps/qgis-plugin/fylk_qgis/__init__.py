"""fylk for QGIS: the exact county formula of Revaruvo as a Processing
provider (transform a vector layer, a table of points, add the county's own
layers), through the Python module fylk and its batch engine."""


def classFactory(iface):  # QGIS's entry point of a plugin
    from .plugin import FylkPlugin
    return FylkPlugin(iface)
