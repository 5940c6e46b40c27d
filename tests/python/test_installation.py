"""Which installation of vaqdf a run tests, and what it offers."""

from __future__ import annotations

import os
from pathlib import Path

import pytest

import vaqdf


def test_vaqdf_comes_from_the_expected_place():
    prefix = os.environ.get("VAQDF_EXPECT_PREFIX")
    if not prefix:
        pytest.skip("VAQDF_EXPECT_PREFIX not set")
    assert Path(vaqdf.__file__).resolve().is_relative_to(Path(prefix).resolve())


def test_public_calls_have_docstrings_and_type_hints():
    for name in ("read_df", "read_metadata", "read_in_chunks", "read_many", "translate"):
        call = getattr(vaqdf, name)
        assert call.__doc__ and call.__annotations__, name
    assert (Path(vaqdf.__file__).parent / "py.typed").exists()
    assert (Path(vaqdf.__file__).parent / "_vaqdf.pyi").exists()


def test_version_and_distribution_metadata():
    import importlib.metadata
    import re

    cmake = (Path(__file__).resolve().parents[2] / "CMakeLists.txt").read_text()
    project = re.search(r"project\(\s*\w+\s+VERSION\s+([0-9.]+)", cmake)
    assert project and vaqdf.__version__ == project.group(1)
    assert importlib.metadata.version("vaqdf") == vaqdf.__version__
    # The metadata found is that of the package imported, not of another installation.
    dist = importlib.metadata.distribution("vaqdf")
    located = Path(str(dist.locate_file("vaqdf/__init__.py"))).resolve()
    assert located == Path(vaqdf.__file__).resolve()
    assert dist.metadata["Name"] == "vaqdf"


def test_setup_py_sdist_says_how_to_build(tmp_path):
    import shutil
    import subprocess
    import sys

    root = Path(__file__).resolve().parents[2]
    shutil.copytree(root / "python", tmp_path / "python", ignore=shutil.ignore_patterns("build"))
    run = subprocess.run(
        [sys.executable, "setup.py", "sdist"], cwd=tmp_path / "python", capture_output=True,
        text=True, env=dict(__import__("os").environ, VAQDF_SOURCE_ROOT=str(root)), timeout=120,
    )  # fmt: skip
    assert run.returncode != 0
    assert "pip install --no-build-isolation ./python" in run.stderr
    assert not list((tmp_path / "python").glob("dist/*"))
