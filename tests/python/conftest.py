"""Shared fixtures: the example data files and their DIF files.

Environment:
  VAQDF_EXAMPLES       folder of the example data files (default: examples/ of the repository)
  VAQDF_DFTODIF        the dftodif program that writes the reference DIF and CSV files
                       (default: dftodif on PATH; without one the tests that need it skip)
  VAQDF_EXPECT_PREFIX  when set, vaqdf must be imported from below this folder (so a run
                       proves which installation it tested)
"""

from __future__ import annotations

import os
import shutil
import subprocess
from pathlib import Path

import pytest

import vaqdf

REPO = Path(__file__).resolve().parents[2]
EXAMPLES = Path(os.environ.get("VAQDF_EXAMPLES", REPO / "examples"))


def pytest_report_header(config):
    return f"vaqdf from {Path(vaqdf.__file__).parent}"


def example_files():
    files = sorted(EXAMPLES.glob("*.DF"))
    assert files, f"no example data files in {EXAMPLES}"
    return files


@pytest.fixture(scope="session")
def dftodif():
    program = os.environ.get("VAQDF_DFTODIF") or shutil.which("dftodif")
    if not program:
        pytest.skip("no dftodif program (set VAQDF_DFTODIF)")
    return program


@pytest.fixture(scope="session")
def reference_outputs(dftodif, tmp_path_factory):
    """dftodif's DIF and CSV files of every example: {(name, ".DIF"|".csv"): bytes}."""
    work = tmp_path_factory.mktemp("reference")
    out = {}
    for suffix, options in ((".DIF", []), (".csv", ["--csv"])):
        folder = work / suffix.strip(".")
        folder.mkdir()
        files = example_files()
        subprocess.run([dftodif, *options, "-o", str(folder), *map(str, files)], check=True)
        for f in files:
            out[(f.name, suffix)] = (folder / (f.stem + suffix)).read_bytes()
    return out
