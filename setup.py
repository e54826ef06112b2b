"""The extension of the Python package tqln7316, built by the project's own
CMake, so that pip builds it as the build tree does: Release, the tool's
layers and the plug-in, no tests or benchmarks, and the project's flags
(FP contraction off). The compiled module and the copy of the plug-in that
Plugin loads are put beside the package's Python files.

TQLN_CMAKE_BUILD_DIR names a build tree configured already (build/ci, say)
to take them from instead of configuring one of its own; JOBS sets how many
jobs the build runs (all cores unless set)."""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent
PLUGIN = "libTQLN7316.so"
# setuptools' own folders (its build, the package's metadata) go under the
# project's build folder, not among the sources.
WORK = ROOT / "build" / "python-package"


def project_version() -> str:
    """The version of CMakeLists.txt's project(), which tqln7316 --version prints."""
    found = re.search(r"project\(TQLN7316 VERSION ([0-9.]+)", (ROOT / "CMakeLists.txt").read_text())
    if found is None:
        raise RuntimeError("CMakeLists.txt names no project version.")
    return found.group(1)


class CMakeBuild(build_ext):
    """Builds the CMake target tqln7316_python and copies what it made."""

    def build_extension(self, ext: Extension) -> None:
        given = os.environ.get("TQLN_CMAKE_BUILD_DIR")
        tree = Path(given).resolve() if given else Path(self.build_temp).resolve() / "cmake"
        if not given:
            subprocess.run(["cmake", "-S", str(ROOT), "-B", str(tree), "-DCMAKE_BUILD_TYPE=Release",
                            "-DTQLN_BUILD_TOOLS=ON", "-DTQLN_BUILD_PYTHON=ON", "-DTQLN_BUILD_TESTS=OFF",
                            "-DTQLN_BUILD_BENCHMARKS=OFF", "-DPython3_EXECUTABLE=" + sys.executable], check=True)
        jobs = os.environ.get("JOBS") or str(os.cpu_count() or 1)
        subprocess.run(["cmake", "--build", str(tree), "--target", "tqln7316_python", "-j", jobs], check=True)
        made = tree / "tools" / "python" / "tqln7316"
        module = Path(self.get_ext_fullpath(ext.name))
        module.parent.mkdir(parents=True, exist_ok=True)
        built = [path for path in made.glob("_tqln7316*.so")]
        if len(built) != 1:
            raise RuntimeError("The build tree {} holds {} compiled modules, not one.".format(made, len(built)))
        shutil.copyfile(built[0], module)
        shutil.copyfile(made / PLUGIN, module.parent / PLUGIN)


WORK.mkdir(parents=True, exist_ok=True)
setup(version=project_version(), ext_modules=[Extension("tqln7316._tqln7316", sources=[])],
      cmdclass={"build_ext": CMakeBuild},
      options={"build": {"build_base": str(WORK / "build")}, "egg_info": {"egg_base": str(WORK)}})
