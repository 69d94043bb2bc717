#!/usr/bin/env python3
"""The include check (check_layers.py) on small planted source trees."""

import io
import os
import sys
import tempfile
import unittest
from contextlib import redirect_stderr, redirect_stdout

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402

# Three layers: low at the bottom, mid and side on it, top on mid and low;
# tests on all.
MAP = """# Layers
```layers
low:
mid:   low
side:  low
top:   mid low
tests: *
```
"""

# A tree that follows the map: each folder includes its own headers and
# those of the folders below it; the tests include their support/ headers
# through tests/ and one header beside themselves.
CLEAN = {
    "low/a.h": "#pragma once\n",
    "side/d.h": '#pragma once\n#include "low/a.h"\n',
    "mid/b.h": '#pragma once\n#include "low/a.h"\n',
    "mid/b.cpp": '#include "mid/b.h"\n#include <vector>\n',
    "top/c.cpp": '#include "mid/b.h"\n#include "low/a.h"\n',
    "tests/support/s.h": "#pragma once\n",
    "tests/mid/fixture.h": "#pragma once\n",
    "tests/mid/b_test.cpp": '#include "fixture.h"\n#include "support/s.h"\n#include "top/../mid/b.h"\n',
    "build/CMakeCache.txt": "",
    "build/include/low/gen.cpp": '#include "top/nowhere.h"\n',  # a build tree: not read
    # a build tree while CMake configures it, before its CMakeCache.txt: not read
    "build-asan/CMakeFiles/3.25.1/CompilerIdC/CMakeCCompilerId.c": "int main(void) { return 0; }\n",
}


def run(files, layers=MAP):
    """check_layers.main on a tree of `files`: (exit status, its messages)."""
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                f.write(text)
        map_path = os.path.join(root, "architecture.md")
        with open(map_path, "w", encoding="utf-8") as f:
            f.write(layers)
        out, err = io.StringIO(), io.StringIO()
        with redirect_stdout(out), redirect_stderr(err):
            status = check_layers.main(["--root", root, "--map", map_path])
        return status, out.getvalue() + err.getvalue()


class CheckLayers(unittest.TestCase):
    def test_a_tree_that_follows_the_map_passes(self):
        status, text = run(CLEAN)
        self.assertEqual(status, 0, text)

    def test_each_planted_fault_fails_the_check_and_is_named(self):
        cases = [
            # (what, files added to the clean tree, map, words the report must hold)
            ("a lower folder includes a higher one",
             {"low/bad.cpp": '#include "low/a.h"\n#include "mid/b.h"\n'}, MAP,
             ['low/bad.cpp:2: #include "mid/b.h": low -> mid']),
            ("a folder includes one two layers up, in a header",
             {"low/up.h": '#pragma once\n  #  include "top/c.cpp"\n'}, MAP,
             ['low/up.h:2:', "low -> top"]),
            ("a folder includes one beside it on its layer",
             {"mid/beside.cpp": '#include "side/d.h"\n'}, MAP,
             ["mid/beside.cpp:1:", "mid -> side"]),
            ("a folder that is not in the map",
             {"extra/e.cpp": '#include "low/a.h"\n'}, MAP,
             ["extra/ holds sources (extra/e.cpp) but is not in the layer map"]),
            ("an include that resolves nowhere",
             {"mid/lost.cpp": '#include "low/gone.h"\n'}, MAP,
             ['mid/lost.cpp:1: #include "low/gone.h" is found nowhere']),
            ("a map in which two folders allow each other",
             {}, MAP.replace("low:\n", "low: mid\n"),
             ["the map has a cycle: low -> mid -> low"]),
        ]
        for what, extra, layers, words in cases:
            with self.subTest(what):
                status, text = run({**CLEAN, **extra}, layers)
                self.assertEqual(status, 1, text)
                for w in words:
                    self.assertIn(w, text)

    def test_a_map_that_names_an_unknown_folder_is_refused(self):
        status, text = run(CLEAN, MAP.replace("mid:   low", "mid:   low nowhere"))
        self.assertEqual(status, 2, text)
        self.assertIn("mid may include nowhere, which is not in the map", text)


if __name__ == "__main__":
    unittest.main()
