#!/usr/bin/env python3
"""tools/folder_includes.py over small trees: what it lets through and what it refuses."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

TOOL = pathlib.Path(__file__).resolve().parents[2] / "tools" / "folder_includes.py"

CMAKE = """
tevra_layer(util EXTERNAL Threads::Threads)
tevra_layer(command USES util)
# tevra_layer(shell USES command) is a comment, not a layer
tevra_layer(shell USES command
            util EXTERNAL PkgConfig::GTK)
tevra_layer(plugins/dialog USES command shell util)
"""


def run(files, cmake=CMAKE):
    with tempfile.TemporaryDirectory() as root:
        base = pathlib.Path(root)
        (base / "CMakeLists.txt").write_text(cmake)
        for name, text in files.items():
            path = base / "src" / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        done = subprocess.run([sys.executable, str(TOOL), "--root", root],
                              capture_output=True, text=True, check=False)
        return done.returncode, done.stderr


class FolderIncludes(unittest.TestCase):
    def test_cases(self):
        base = {"util/a.h": "", "command/b.h": '#include "util/a.h"\n'}
        cases = [
            ("declared edges, own and library headers pass",
             {"shell/c.cpp": '#include "shell/c.h"\n#include "command/b.h"\n#include "util/a.h"\n'
                             '#include <gtk/gtk.h>\n'},
             0, []),
            ("a plugin names the shell",
             {"plugins/dialog/d.cpp": '#include "plugins/dialog/d.h"\n#include "shell/c.h"\n'},
             0, []),
            ("an edge USES does not name",
             {"command/x.cpp": '#include "shell/c.h"\n'},
             1, ['command/x.cpp: includes "shell/c.h", but src/command/ does not name shell']),
            ("a layer reaching a plugin it does not name",
             {"shell/y.cpp": '#include "plugins/dialog/d.h"\n'},
             1, ["src/shell/ does not name plugins/dialog"]),
            ("a relative include across folders",
             {"shell/z.cpp": '#include "../util/a.h"\n'},
             1, ['shell/z.cpp: relative include "../util/a.h"']),
            ("a folder without a layer",
             {"stray/s.cpp": '#include "util/a.h"\n'},
             1, ["src/stray/ has no tevra_layer()"]),
        ]
        for what, files, status, messages in cases:
            with self.subTest(what):
                code, errors = run({**base, **files})
                self.assertEqual(code, status, errors)
                for message in messages:
                    self.assertIn(message, errors)

    def test_cycle_is_named(self):
        cmake = "tevra_layer(a USES b)\ntevra_layer(b USES a)\n"
        code, errors = run({"a/x.cpp": '#include "b/y.h"\n', "b/y.h": '#include "a/x.h"\n'}, cmake)
        self.assertEqual(code, 1)
        self.assertIn("include cycle between folders: a -> b -> a", errors)


if __name__ == "__main__":
    unittest.main()
