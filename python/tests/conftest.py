# SPDX-License-Identifier: Apache-2.0
"""Fixtures for the tests of the Python package: Y files made by the build's
quorvale from X-files made by its xgen.

The build's bin directory comes from --quorvale-bin or the QUORVALE_BIN
environment variable (ctest passes it); without it the tests are skipped.
"""

import os
import pathlib
import subprocess
import sys

import pytest


def pytest_addoption(parser):
    parser.addoption(
        "--quorvale-bin",
        default=os.environ.get("QUORVALE_BIN"),
        help="directory holding the build's quorvale, xgen and ydump",
    )
    parser.addoption(
        "--require-run",
        action="store_true",
        help="fail, rather than skip, when the build's programs are missing, "
        "and fail when no test passed: ctest gives it where NumPy, "
        "Matplotlib and pytest were found",
    )


_passed = 0


def pytest_runtest_logreport(report):
    global _passed
    if report.when == "call" and report.passed:
        _passed += 1


def pytest_sessionfinish(session, exitstatus):
    # A run that skipped everything would otherwise pass and hide that the
    # suite tested nothing.
    if session.config.getoption("--require-run") and exitstatus == 0 and _passed == 0:
        sys.stderr.write("no test passed: every test was skipped (see the reasons above)\n")
        session.exitstatus = pytest.ExitCode.TESTS_FAILED


@pytest.fixture(scope="session")
def bindir(request):
    # Under ctest the programs must be there: a missing one fails the tests.
    missing = pytest.fail if request.config.getoption("--require-run") else pytest.skip
    value = request.config.getoption("--quorvale-bin")
    if not value:
        missing("no bin directory of a build: give --quorvale-bin or QUORVALE_BIN")
    path = pathlib.Path(value).resolve()
    for program in ("quorvale", "xgen", "ydump"):
        if not (path / program).exists():
            missing(f"{path / program} is missing: build it first")
    return path


class Tools:
    """The build's programs, run with their output captured."""

    def __init__(self, bindir):
        self.bindir = bindir

    def run(self, program, *args, cwd=None, check=True):
        result = subprocess.run(
            [str(self.bindir / program), *map(str, args)], cwd=cwd, capture_output=True, text=True
        )
        if check and result.returncode != 0:
            raise AssertionError(
                f"{program} {args} failed with {result.returncode}:\n"
                f"{result.stdout}{result.stderr}"
            )
        return result

    def convert(self, xdir, ydir):
        """Runs quorvale over every X* in `xdir` into `ydir`."""
        ydir.mkdir(exist_ok=True)
        return self.run("quorvale", "-i", f"{xdir}/X*", "-o", f"{ydir}/")


@pytest.fixture(scope="session")
def tools(bindir):
    return Tools(bindir)
