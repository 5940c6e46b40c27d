"""Builds the module vaqdf._vaqdf with the project's own CMake build (the
engine core is C++20), as pybind11's CMake example does, and packages it
with the Python files of vaqdf/.

The project's sources are the folder above this one (VAQDF_SOURCE_ROOT
overrides it). CMAKE_BUILD_PARALLEL_LEVEL sets the build jobs (default 4).

There is no source archive (sdist) of the package alone: the module is built
from the whole project, which an archive of this folder would not hold.
"""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Command, Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = Path(os.environ.get("VAQDF_SOURCE_ROOT", HERE.parent)).resolve()


def project_version() -> str:
    text = (ROOT / "CMakeLists.txt").read_text()
    match = re.search(r"project\(\s*\w+\s+VERSION\s+([0-9.]+)", text)
    if not match:
        raise RuntimeError(f"no project version in {ROOT / 'CMakeLists.txt'}")
    return match.group(1)


class CMakeExtension(Extension):
    def __init__(self, name: str):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext: Extension) -> None:
        import pybind11

        build = Path(self.build_temp).resolve() / "cmake"
        build.mkdir(parents=True, exist_ok=True)
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(build),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DVAQ_PYTHON=ON", "-DVAQ_TESTS=OFF", "-DVAQ_BENCH=OFF", "-DVAQ_FUZZ=OFF",
            "-DVAQ_SANITIZE=OFF",
            f"-DPython3_EXECUTABLE={sys.executable}",
            f"-Dpybind11_DIR={pybind11.get_cmake_dir()}",
        ]  # fmt: skip
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "4")
        subprocess.run(configure, check=True)
        subprocess.run(
            ["cmake", "--build", str(build), "--target", "_vaqdf", "-j", jobs], check=True
        )
        built = sorted((build / "python" / "vaqdf").glob("_vaqdf*.so"))
        if not built:
            raise RuntimeError("the CMake build made no _vaqdf module")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


NO_SDIST = """vaqdf has no source archive of its own: its module is built from the whole
project (the engine core in C++, with CMake), which an archive of python/ would not hold.
Build and install from the project's folder instead:
    /usr/bin/python3 -m venv --system-site-packages venv
    venv/bin/pip install --no-build-isolation ./python
or with the project's CMake build (cmake --install, or cpack for the Debian package)."""


class NoSdist(Command):
    """Refuses `setup.py sdist` with the ways to build instead."""

    description = "(not available) see the ways to build the package"
    user_options: list = [("formats=", None, "ignored")]

    def initialize_options(self) -> None:
        self.formats = None

    def finalize_options(self) -> None:
        pass

    def run(self) -> None:
        sys.exit(NO_SDIST)


setup(
    version=project_version(),
    ext_modules=[CMakeExtension("vaqdf._vaqdf")],
    cmdclass={"build_ext": CMakeBuild, "sdist": NoSdist},
    zip_safe=False,
)
