"""Fixtures for the tests of the Python package: Y files made by the build's
quorvale from X-files made by its xgen.

The build's bin directory comes from --quorvale-bin or the QUORVALE_BIN
environment variable (ctest passes it); without it the tests are skipped.
"""

import os
import pathlib
import subprocess

import pytest


def pytest_addoption(parser):
    parser.addoption("--quorvale-bin", default=os.environ.get("QUORVALE_BIN"),
                     help="directory holding the build's quorvale, xgen and ydump")


@pytest.fixture(scope="session")
def bindir(request):
    value = request.config.getoption("--quorvale-bin")
    if not value:
        pytest.skip("no bin directory of a build: give --quorvale-bin or QUORVALE_BIN")
    path = pathlib.Path(value)
    for program in ("quorvale", "xgen", "ydump"):
        if not (path / program).exists():
            pytest.skip(f"{path / program} is missing: build it first")
    return path


class Tools:
    """The build's programs, run with their output captured."""

    def __init__(self, bindir):
        self.bindir = bindir

    def run(self, program, *args, cwd=None, check=True):
        result = subprocess.run([str(self.bindir / program), *map(str, args)], cwd=cwd,
                                capture_output=True, text=True)
        if check and result.returncode != 0:
            raise AssertionError(f"{program} {args} failed with {result.returncode}:\n"
                                 f"{result.stdout}{result.stderr}")
        return result

    def convert(self, xdir, ydir):
        """Runs quorvale over every X* in `xdir` into `ydir`."""
        ydir.mkdir(exist_ok=True)
        return self.run("quorvale", "-i", f"{xdir}/X*", "-o", f"{ydir}/")


@pytest.fixture(scope="session")
def tools(bindir):
    return Tools(bindir)
