# SPDX-License-Identifier: Apache-2.0
"""python/README.md's install recipe works, whatever python3 comes first on PATH,
and pip, the package and the programs give one version."""

import os
import shutil
import subprocess

import pytest

PACKAGE = os.path.join(os.path.dirname(__file__), os.pardir)
SYSTEM_PYTHON = "/usr/bin/python3"


def test_readme_recipe_gives_one_version(tmp_path, bindir):
    """A virtual environment of the distribution's interpreter that sees its
    NumPy and Matplotlib, the package installed offline into it with pip."""
    if not os.access(SYSTEM_PYTHON, os.X_OK):
        pytest.skip(f"no {SYSTEM_PYTHON}: the recipe names the distribution's interpreter")
    probe = subprocess.run(
        [SYSTEM_PYTHON, "-c", "import venv, ensurepip, numpy, matplotlib"], capture_output=True
    )
    if probe.returncode != 0:
        pytest.skip("the distribution lacks python3-venv, python3-numpy or python3-matplotlib")
    # Built from a copy, so that the build leaves nothing in the source tree.
    source = tmp_path / "source"
    shutil.copytree(PACKAGE, source, ignore=shutil.ignore_patterns("tests", "__pycache__"))
    venv = tmp_path / "venv"
    # The caller's PATH, where a pyenv or conda python3 may come first.
    env = dict(os.environ)
    env.pop("PYTHONPATH", None)
    for command in (
        [SYSTEM_PYTHON, "-m", "venv", "--system-site-packages", str(venv)],
        [
            str(venv / "bin" / "pip"),
            "install",
            "--quiet",
            "--no-build-isolation",
            "--no-deps",
            "--no-index",
            str(source),
        ],
    ):
        result = subprocess.run(command, env=env, cwd=tmp_path, capture_output=True, text=True)
        assert result.returncode == 0, result.stdout + result.stderr

    def output(*command):
        result = subprocess.run(command, env=env, cwd=tmp_path, capture_output=True, text=True)
        assert result.returncode == 0, result.stderr
        return result.stdout.strip()

    version = output(
        str(venv / "bin" / "python"),
        "-c",
        "import importlib.metadata as m, quorvale; "
        "print(m.version('quorvale'), quorvale.__version__, quorvale.__file__)",
    )
    pip_version, package_version, where = version.split()
    assert where.startswith(str(venv))  # the installed copy, not the source tree
    versions = {
        pip_version,
        package_version,
        output(str(venv / "bin" / "yplot"), "--version").split()[-1],
    }
    for program in ("quorvale", "xgen", "ydump", "y2mseed"):  # y2mseed where libmseed was found
        if (bindir / program).exists():
            versions.add(output(str(bindir / program), "--version").split()[-1])
    # The build's version, where ctest gives it.
    versions.add(os.environ.get("QUORVALE_VERSION", pip_version))
    assert versions == {pip_version}, versions
