"""A pytest plugin for a run on an installed wheel: the run fails unless the dravix module the tests
used came from the environment's own site-packages (not from a source tree on the path).

    python -m pytest -p installed_module_check ...      (from the folder that holds this file)"""

import sys
import sysconfig
from pathlib import Path

import pytest


def pytest_sessionfinish(session):
    module = sys.modules.get("dravix")
    site_packages = Path(sysconfig.get_path("platlib")).resolve()
    if module is None:
        where = "nowhere: no test imported it"
    elif site_packages in Path(module.__file__).resolve().parents:
        return
    else:
        where = module.__file__
    writer = session.config.get_terminal_writer()
    writer.line()
    writer.line(f"dravix came from {where}, not from {site_packages}", red=True)
    session.exitstatus = pytest.ExitCode.TESTS_FAILED
