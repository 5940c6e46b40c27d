"""A DIF file written from Python ends as the batch tool's: 1Ah, then zeros
up to a whole 128-byte block, wherever the text ends in its block."""

from __future__ import annotations

import vaqdf
from df_files import build_df


def test_the_end_of_file_block_at_every_offset(tmp_path):
    # One input variable: each row of the value 1 adds 21 bytes of text, and
    # 21 and 128 have no common factor, so 128 row counts end the text at
    # every offset of its block.
    ends = set()
    for rows in range(128):
        data_file = tmp_path / "T.DF"
        data_file.write_bytes(build_df([(1, "A", "", 0)], [[(1, 1.0)]] * rows))
        out = tmp_path / "T.DIF"
        vaqdf.translate(data_file, out)
        data = out.read_bytes()
        text_length = data.index(b"\x1a")
        assert data[:text_length].endswith(b"-1,0\r\nEOD\r\n")
        assert len(data) % 128 == 0
        # The 1Ah ends the text's block or, on a boundary, starts one of its own.
        assert len(data) - text_length == 128 - text_length % 128
        assert data[text_length + 1 :] == bytes(len(data) - text_length - 1)
        ends.add(text_length % 128)
    assert ends == set(range(128))
