"""Shared fixtures: the example data files and their DIF files.

Environment:
  VAQDF_EXAMPLES       folder of the example data files (default: examples/ of the repository)
  VAQDF_DFTODIF        the dftodif program that writes the reference DIF and CSV files
                       (default: dftodif on PATH; without one the tests that need it skip)
  VAQDF_EXPECT_PREFIX  when set, vaqdf must be imported from below this folder (so a run
                       proves which installation it tested)
"""

from __future__ import annotations

import json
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


REFERENCE_KINDS = {
    # kind: (dftodif options, suffix of its output file)
    "dif": ([], ".DIF"),
    "csv": (["--csv"], ".csv"),
    "csv-cp437": (["--csv", "--encoding", "cp437"], ".csv"),
    "csv-single": (["--csv", "--header", "single"], ".csv"),
    "xlsx": (["--xlsx"], ".xlsx"),
}


@pytest.fixture(scope="session")
def reference_outputs(dftodif, tmp_path_factory):
    """dftodif's files for every example: {(example name, kind): bytes}."""
    work = tmp_path_factory.mktemp("reference")
    out = {}
    files = example_files()
    for kind, (options, suffix) in REFERENCE_KINDS.items():
        folder = work / kind
        folder.mkdir()
        subprocess.run([dftodif, *options, "-q", "-o", str(folder), *map(str, files)], check=True)
        for f in files:
            out[(f.name, kind)] = (folder / (f.stem + suffix)).read_bytes()
    return out


@pytest.fixture(scope="session")
def reference_info(dftodif):
    """dftodif --info --json of every example: {example name: dict}."""
    info = {}
    for f in example_files():
        run = subprocess.run([dftodif, "--info", "--json", str(f)], check=True, capture_output=True)
        info[f.name] = json.loads(run.stdout)
    return info
