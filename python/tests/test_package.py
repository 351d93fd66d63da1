"""The installed package: the extension carries the engine inside it, the type stubs describe the
module as it is, and the version is the project's."""

import ast
import subprocess
from pathlib import Path

import dravix
import dravix._dravix

PACKAGE = Path(dravix.__file__).parent
REPOSITORY = Path(__file__).resolve().parents[2]


def test_the_extension_needs_no_engine_library():
    """The engine is linked in statically: nothing points at the prefix it was built from."""
    dynamic = subprocess.run(
        ["readelf", "-d", dravix._dravix.__file__], check=True, capture_output=True, text=True
    ).stdout
    assert "libdravix" not in dynamic
    assert "RPATH" not in dynamic and "RUNPATH" not in dynamic


def test_the_version_is_the_project_version():
    assert dravix.__version__ == (REPOSITORY / "VERSION").read_text().strip()


def stub_class(name):
    tree = ast.parse((PACKAGE / "_dravix.pyi").read_text())
    return next(node for node in tree.body if isinstance(node, ast.ClassDef) and node.name == name)


def stubbed_members(name):
    """Name -> return or value annotation of the stub class's members."""
    annotations = {}
    for node in stub_class(name).body:
        if isinstance(node, ast.FunctionDef):
            annotations[node.name] = ast.unparse(node.returns) if node.returns else None
        elif isinstance(node, ast.AnnAssign):
            annotations[node.target.id] = ast.unparse(node.annotation)
    return annotations


def test_the_stubs_describe_the_module():
    assert (PACKAGE / "py.typed").is_file()
    for cls in (dravix.FlowEngine, dravix.Video, dravix.DenseFlow):
        public = {name for name in dir(cls) if not name.startswith("_")}
        assert public == {name for name in stubbed_members(cls.__name__) if not name.startswith("_")}, cls
    annotations = stubbed_members("FlowEngine")
    dtype_names = {"_Float32Image": "float32", "_Int16Image": "int16", "_UInt8Image": "uint8"}
    for image, dtype in dravix.IMAGES.items():
        assert dtype_names[annotations[image]] == dtype.name, image
    module_names = {name for name in dir(dravix._dravix) if not name.startswith("_")} | {"__version__"}
    tree = ast.parse((PACKAGE / "_dravix.pyi").read_text())
    stubbed = {node.name for node in tree.body if isinstance(node, ast.ClassDef)}
    stubbed |= {node.name for node in tree.body if isinstance(node, ast.FunctionDef)}
    stubbed |= {node.target.id for node in tree.body if isinstance(node, ast.AnnAssign)}
    assert module_names == {name for name in stubbed if not name.startswith("_") or name == "__version__"}


def test_the_stubbed_defaults_are_the_engine_defaults():
    init = next(n for n in stub_class("FlowEngine").body if isinstance(n, ast.FunctionDef) and n.name == "__init__")
    stubbed = {a.arg: ast.literal_eval(d) for a, d in zip(init.args.args[-len(init.args.defaults) :], init.args.defaults)}
    engine = dravix.FlowEngine(4, 4)
    for name, value in stubbed.items():
        assert getattr(engine, name) == value, name
