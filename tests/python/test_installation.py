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
