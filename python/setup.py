"""The wheel of fylk (MIT licence, fylk/LICENSE): the Python module with
libfylkold, libfylkren and libfylkbatch (under their SONAMEs) in fylk/_lib
and the default height grid in fylk/_data, built from the source tree around this folder by CMake.

FYLK_WHEEL_BUILD_DIR names a CMake build folder of this tree whose libraries
are taken as they are; without it the libraries are built in a scratch
folder (no tests, no benchmarks)."""

import os
import re
import shutil
import subprocess
import sys
import tempfile

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution

try:
    from wheel.bdist_wheel import bdist_wheel
except ImportError:  # pragma: no cover
    bdist_wheel = None

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
LIBRARIES = ("libfylkold.so", "libfylkren.so", "libfylkbatch.so")


def versions():
    entries = {}
    with open(os.path.join(SOURCE, "VERSIONS"), encoding="utf-8") as lines:
        for line in lines:
            words = line.split()
            if len(words) == 2 and not words[0].startswith("#"):
                entries[words[0]] = words[1]
    return entries


VERSIONS = versions()


def cmake_build():
    """The folder holding the built libraries."""
    given = os.environ.get("FYLK_WHEEL_BUILD_DIR")
    if given:
        return os.path.abspath(given), None
    scratch = tempfile.mkdtemp(prefix="fylk-wheel-")
    jobs = os.environ.get("FYLK_WHEEL_JOBS", "6")
    subprocess.check_call(["cmake", "-S", SOURCE, "-B", scratch, "-DCMAKE_BUILD_TYPE=Release",
                           "-DFYLK_BUILD_TESTS=OFF", "-DFYLK_BUILD_BENCHMARKS=OFF"])
    subprocess.check_call(["cmake", "--build", scratch, "-j", jobs, "--target",
                           "fylkold", "fylkren", "fylkbatch"])
    return scratch, scratch


class BuildWithLibraries(build_py):
    """The module's files, then the libraries, the grid, VERSIONS and the
    record of where they lie (_install.py) beside them."""

    def run(self):
        super().run()
        package = os.path.join(self.build_lib, "fylk")
        lib_dir = os.path.join(package, "_lib")
        data_dir = os.path.join(package, "_data")
        os.makedirs(lib_dir, exist_ok=True)
        os.makedirs(data_dir, exist_ok=True)
        build, scratch = cmake_build()
        try:
            for name in LIBRARIES:
                soname = "%s.%s" % (name, VERSIONS["abi"])
                built = os.path.join(build, soname)
                if not os.path.isfile(built):
                    sys.exit("setup.py: %s not built in %s" % (soname, build))
                shutil.copyfile(os.path.realpath(built), os.path.join(lib_dir, soname))
        finally:
            if scratch:
                shutil.rmtree(scratch, ignore_errors=True)
        shutil.copyfile(os.path.join(SOURCE, "data", "LUVREF96.BIN"),
                        os.path.join(data_dir, "LUVREF96.BIN"))
        for name in ("VERSIONS", "LICENSE"):
            shutil.copyfile(os.path.join(SOURCE, name), os.path.join(package, name))
        with open(os.path.join(package, "_install.py"), "w", encoding="utf-8") as out:
            out.write("# Written by the wheel's build: where the libraries and the data of\n"
                      "# this installation lie, relative to this package's folder.\n"
                      'LIBRARY_DIR = "_lib"\nDATA_DIR = "_data"\n')


class BinaryDistribution(Distribution):
    """The wheel carries native libraries: it is one of a platform."""

    def has_ext_modules(self):
        return True


commands = {"build_py": BuildWithLibraries}
if bdist_wheel is not None:
    class PlatformWheel(bdist_wheel):
        """py3-none-<platform>: the libraries are loaded with ctypes, so any
        Python 3 of the platform takes the wheel."""

        def get_tag(self):
            _, _, platform = super().get_tag()
            return "py3", "none", platform

    commands["bdist_wheel"] = PlatformWheel

with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as readme:
    long_description = readme.read()

setup(
    name="fylk",
    version=VERSIONS["fylk"],
    description="Coordinate transformations for the county of Revaruvo",
    long_description=long_description,
    long_description_content_type="text/markdown",
    license="MIT",
    classifiers=["License :: OSI Approved :: MIT License",
                 "Operating System :: POSIX :: Linux",
                 "Programming Language :: Python :: 3"],
    python_requires=">=3.9",
    packages=["fylk"],
    package_data={"fylk": ["epsg.txt"]},
    extras_require={"arrays": ["numpy"], "dataframes": ["numpy", "pandas"]},
    distclass=BinaryDistribution,
    cmdclass=commands,
    zip_safe=False,
)
