"""Second readings: independent Python models of parts of the design.

Each module is written from the design text alone and predicts what the
libraries return on one or more entry-point roads; compare.py holds them
against the built libraries.
"""
