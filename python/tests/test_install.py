"""The package installs offline with pip and its yplot command runs."""

import importlib.util
import os
import shutil
import subprocess
import sys

import pytest

PACKAGE = os.path.join(os.path.dirname(__file__), os.pardir)


@pytest.mark.skipif(importlib.util.find_spec("pip") is None, reason="pip is not installed")
def test_pip_install_gives_a_working_yplot(tmp_path):
    # Built from a copy, so that the build leaves nothing in the source tree.
    source = tmp_path / "source"
    shutil.copytree(PACKAGE, source, ignore=shutil.ignore_patterns("tests", "__pycache__"))
    target = tmp_path / "installed"
    subprocess.run([sys.executable, "-m", "pip", "install", "--quiet", "--no-build-isolation",
                    "--no-deps", "--no-index", "--target", str(target), str(source)],
                   check=True, capture_output=True)
    env = dict(os.environ, PYTHONPATH=str(target))
    result = subprocess.run([str(target / "bin" / "yplot"), "--version"], env=env,
                            capture_output=True, text=True)
    assert result.returncode == 0 and result.stdout.startswith("yplot (quorvale) ")
