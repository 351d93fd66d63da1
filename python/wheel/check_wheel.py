"""Checks a built wheel of the module before it is installed anywhere: its name carries the project's
version and a tag this interpreter installs, it holds the package, the extension, the type stubs and
py.typed and nothing else, and the extension links only the system's shared libraries (no run path,
nothing of the build tree).

    python check_wheel.py WHEEL VERSION_FILE

Prints the extension's NEEDED libraries; exits 1 with every fault found."""

import subprocess
import sys
import sysconfig
import tempfile
import zipfile
from pathlib import Path

from packaging.tags import sys_tags

PACKAGE_FILES = {"__init__.py", "_errors.py", "_results.py", "_dravix.pyi", "py.typed"}
EXTENSION = "_dravix" + sysconfig.get_config_var("EXT_SUFFIX")


def name_faults(wheel, version):
    parts = wheel.name[: -len(".whl")].split("-")
    if len(parts) != 5:
        return [f"{wheel.name}: not NAME-VERSION-PYTHON-ABI-PLATFORM.whl"]
    name, wheel_version, python, abi, platform = parts
    faults = []
    if name != "dravix":
        faults.append(f"{wheel.name}: the name is {name}, not dravix")
    if wheel_version != version:
        faults.append(f"{wheel.name}: the version is {wheel_version}, VERSION says {version}")
    tag = f"{python}-{abi}-{platform}"
    if tag not in {str(t) for t in sys_tags()}:
        faults.append(f"{wheel.name}: this interpreter does not install the tag {tag}")
    expected_platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    if platform != expected_platform:
        faults.append(f"{wheel.name}: the platform tag is {platform}, this machine's is {expected_platform}")
    return faults


def content_faults(names, version):
    info = f"dravix-{version}.dist-info/"
    expected = {f"dravix/{f}" for f in PACKAGE_FILES | {EXTENSION}}
    faults = [f"missing {name}" for name in sorted(expected - set(names))]
    faults += [f"unexpected {name}" for name in names
               if name not in expected and not name.startswith(info) and not name.endswith("/")]
    return faults


def link_faults(extension):
    """The extension's dynamic section: no run path, and each library it needs is a system library
    that the dynamic loader finds by name."""
    dynamic = subprocess.run(["readelf", "-d", str(extension)], check=True, capture_output=True, text=True).stdout
    needed = [line.split("[", 1)[1].rstrip("]") for line in dynamic.splitlines() if "(NEEDED)" in line]
    print("the extension needs:", " ".join(needed))
    faults = [f"the extension has a run path: {line.strip()}" for line in dynamic.splitlines()
              if "(RPATH)" in line or "(RUNPATH)" in line]
    known = subprocess.run(["/sbin/ldconfig", "-p"], check=True, capture_output=True, text=True).stdout
    system = {line.split()[0] for line in known.splitlines()[1:] if line.strip()}
    for library in needed:
        if "/" in library or library.startswith("libdravix") or library not in system:
            faults.append(f"the extension needs {library}, which is not a system library")
    return faults


def main(wheel, version_file):
    wheel, version = Path(wheel), Path(version_file).read_text().strip()
    faults = name_faults(wheel, version)
    with zipfile.ZipFile(wheel) as archive:
        names = archive.namelist()
        faults += content_faults(names, version)
        metadata = archive.read(f"dravix-{version}.dist-info/METADATA").decode()
        if f"\nVersion: {version}\n" not in metadata:
            faults.append(f"METADATA does not say Version: {version}")
        if f"dravix/{EXTENSION}" in names:
            with tempfile.TemporaryDirectory() as folder:
                faults += link_faults(archive.extract(f"dravix/{EXTENSION}", folder))
    for fault in faults:
        print(f"check_wheel: {fault}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
