"""The package's types: mypy --strict on the package and on a user's script."""

from __future__ import annotations

import os
import shutil
import site
import subprocess
import sys
import sysconfig
from pathlib import Path

import pytest

import vaqdf

HERE = Path(__file__).resolve().parent


def mypy(*arguments: str) -> subprocess.CompletedProcess:
    if subprocess.run([sys.executable, "-m", "mypy", "--version"], capture_output=True).returncode:
        pytest.skip("needs mypy (python3-mypy)")
    package_parent = str(Path(vaqdf.__file__).resolve().parents[1])
    env = dict(os.environ)
    # Found by the interpreter's own paths when installed there, else through MYPYPATH.
    # (mypy refuses a site folder in MYPYPATH; Debian's packages install into
    # /usr/lib/python3/dist-packages, which sysconfig does not name.)
    site_folders = {str(Path(p).resolve()) for p in (sysconfig.get_paths()["purelib"],
                                                     sysconfig.get_paths()["platlib"],
                                                     *site.getsitepackages())}  # fmt: skip
    if package_parent not in site_folders and Path(package_parent).name not in (
            "site-packages", "dist-packages"):  # fmt: skip
        env["MYPYPATH"] = package_parent
    return subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--cache-dir", os.devnull,
         "--python-executable", sys.executable, "--no-error-summary", *arguments],
        capture_output=True, text=True, env=env, cwd=HERE, timeout=600,
    )  # fmt: skip


def test_the_package_and_a_user_script_pass_mypy_strict():
    for arguments in (["-p", "vaqdf"], ["typing/user_script.py"]):
        run = mypy(*arguments)
        assert run.returncode == 0, run.stdout + run.stderr
    assert (Path(vaqdf.__file__).parent / "_vaqdf.pyi").exists()


def test_mypy_refuses_wrong_calls():
    script = HERE / "typing" / "wrong_calls.py"
    run = mypy("typing/wrong_calls.py")
    expected = [n for n, line in enumerate(script.read_text().splitlines(), 1) if "# error" in line]
    reported = sorted({int(line.split(":")[1]) for line in run.stdout.splitlines()
                       if line.startswith("typing/wrong_calls.py:") and ": error:" in line})  # fmt: skip
    assert reported == expected, run.stdout
