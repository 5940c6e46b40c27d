"""The Python examples of the README and of python/README.md, run verbatim as
scripts in a folder with the example data files in examples/ and data/."""

from __future__ import annotations

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import vaqdf
from conftest import REPO, example_files

READMES = [REPO / "README.md", REPO / "python" / "README.md"]


def python_blocks():
    blocks = []
    for readme in READMES:
        text = readme.read_text()
        for n, match in enumerate(re.finditer(r"^```python\n(.*?)^```", text, re.S | re.M), 1):
            blocks.append(pytest.param(match.group(1), id=f"{readme.relative_to(REPO)}-{n}"))
    return blocks


BLOCKS = python_blocks()


def test_the_readmes_have_python_examples():
    assert len(BLOCKS) >= 3


@pytest.mark.parametrize("code", BLOCKS)
def test_readme_example_runs_as_a_script(code, tmp_path, dftodif):
    if "dask" in code:
        pytest.importorskip("dask")
    for folder in ("examples", "data"):
        (tmp_path / folder).mkdir()
        for path in example_files():
            shutil.copy(path, tmp_path / folder / path.name)
    # An example's "# $ dftodif ..." comment lines make the files it loads.
    for command in re.findall(r"^# \$ (dftodif .*)$", code, re.M):
        shell = 'dftodif() { "$DFTODIF" "$@"; }; ' + command
        subprocess.run(["sh", "-c", shell], cwd=tmp_path, check=True,
                       env=dict(os.environ, DFTODIF=os.path.abspath(dftodif)))  # fmt: skip
    script = tmp_path / "example.py"
    script.write_text(code)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(filter(None, [
        str(Path(vaqdf.__file__).parents[1]), os.environ.get("PYTHONPATH")])))  # fmt: skip
    run = subprocess.run([sys.executable, str(script)], cwd=tmp_path, capture_output=True,
                         text=True, env=env, timeout=300)  # fmt: skip
    assert run.returncode == 0, run.stderr
    assert run.stdout.strip()
