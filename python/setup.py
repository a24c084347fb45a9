"""Build glue: compiles the extension module tarnlow._native from the
project's sources with the library's flags, and libtarnlow with CMake, which
the package ships beside it (tarnlow.library_path()), with the version of
the CMake project.

The project root is the directory above this one. pip (21.3 and later) and
`python -m build` build a local directory in place, so the root is found
there; a build from a copy of this directory alone needs TARNLOW_SOURCE_DIR
to name the root. An sdist carries the part of the project that the build
needs in its folder project/, where the build finds it.
"""

import os
import pathlib
import platform
import re
import shutil
import struct
import sys
import tempfile

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.build_py import build_py
from setuptools.command.sdist import sdist

HERE = pathlib.Path(__file__).resolve().parent
# Where an sdist holds the project's files that the build reads.
SDIST_PROJECT = "project"
PROJECT = re.compile(r"project\(\s*tarnlow\s+VERSION\s+([0-9]+(?:\.[0-9]+)*)", re.S)


def project_root():
    candidates = []
    if os.environ.get("TARNLOW_SOURCE_DIR"):
        candidates.append(pathlib.Path(os.environ["TARNLOW_SOURCE_DIR"]).resolve())
    candidates += [HERE / SDIST_PROJECT, HERE.parent]
    for root in candidates:
        lists = root / "CMakeLists.txt"
        if lists.is_file():
            match = PROJECT.search(lists.read_text(encoding="utf-8"))
            if match and (root / "include" / "tarnlow.h").is_file():
                return root, match.group(1)
    sys.exit(
        "tarnlow: cannot find the project's sources (a CMakeLists.txt with"
        " project(tarnlow VERSION ...) and include/tarnlow.h) in "
        + " or ".join(str(c) for c in candidates)
        + "; set TARNLOW_SOURCE_DIR to the project root"
    )


ROOT, VERSION = project_root()


def library_file(build_dir):
    """The built library itself, not one of its symbolic links."""
    patterns = {"darwin": "libtarnlow*.dylib", "win32": "tarnlow.dll"}
    pattern = patterns.get(sys.platform, "libtarnlow.so*")
    found = [p for p in pathlib.Path(build_dir).rglob(pattern) if not p.is_symlink()]
    if len(found) != 1:
        sys.exit(f"tarnlow: expected one built library in {build_dir}, found {found}")
    return found[0]


class build_with_cmake(build_py):
    """build_py, plus libtarnlow and the version module in the package."""

    def run(self):
        super().run()
        package = pathlib.Path(self.build_lib) / "tarnlow"
        package.mkdir(parents=True, exist_ok=True)
        cmake = os.environ.get("CMAKE", "cmake")
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "4")
        with tempfile.TemporaryDirectory(prefix="tarnlow-cmake-") as build_dir:
            configure = [
                cmake, "-S", str(ROOT), "-B", build_dir,
                "-DCMAKE_BUILD_TYPE=Release",
                "-DBUILD_TESTING=OFF",
                "-DTARNLOW_BUILD_EXAMPLES=OFF",
                "-DTARNLOW_BUILD_BENCHMARKS=OFF",
                "-DTARNLOW_BUILD_FUZZERS=OFF",
                "-DTARNLOW_INSTALL=OFF",
                "-DTARNLOW_CXX_PROGRAMS=OFF",
            ]
            self.spawn(configure)
            self.spawn([cmake, "--build", build_dir, "--target", "tarnlow", "--parallel", jobs])
            target = package / library_file(build_dir).name.split(".")[0]
            suffix = {"darwin": ".dylib", "win32": ".dll"}.get(sys.platform, ".so")
            shutil.copyfile(library_file(build_dir), target.with_suffix(suffix))
        (package / "_version.py").write_text(
            f'"""Written at build time from the CMake project."""\n\n__version__ = "{VERSION}"\n',
            encoding="utf-8",
        )


def library_sources():
    """The library's own sources, as the CMake build compiles them."""
    folders = [
        ROOT / "src" / "tables", ROOT / "src" / "score", ROOT / "src" / "parents",
        ROOT / "src" / "search", ROOT / "src" / "exact",
    ]
    return [str(path) for folder in folders for path in sorted(folder.glob("*.cpp"))]


def numerics_flags():
    """The library's flags: C++20 without exceptions or RTTI, every operation
    rounded as written (no contraction), SSE2 arithmetic on 32-bit x86 where
    x87 would round to extended precision first. The same rules as CMake's
    tarnlow::numerics (cmake/CompilerRules.cmake) and r/configure: change
    all three."""
    flags = ["-std=c++20", "-O3", "-ffp-contract=off", "-fno-exceptions", "-fno-rtti",
             "-fvisibility=hidden", "-Wall", "-Wextra", "-Wpedantic", "-Wconversion"]
    machine = platform.machine().lower()
    if struct.calcsize("P") == 4 and re.fullmatch(r"i.86|x86|x86_64|amd64", machine):
        flags += ["-msse2", "-mfpmath=sse"]
    # The portable build of CMake's TARNLOW_PORTABLE: every CPU probe false.
    if os.environ.get("TARNLOW_PORTABLE") == "1":
        flags += ["-DTARNLOW_PORTABLE"]
    return flags


class sdist_with_project(sdist):
    """sdist, plus the project's files that the build reads (its CMake
    project without the programs, tests and hosts) in project/."""

    def make_release_tree(self, base_dir, files):
        super().make_release_tree(base_dir, files)
        target = pathlib.Path(base_dir) / SDIST_PROJECT
        for name in ["CMakeLists.txt", "LICENSE"]:
            target.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(ROOT / name, target / name)
        for folder in ["cmake", "include", "src"]:
            shutil.copytree(ROOT / folder, target / folder, dirs_exist_ok=True,
                            ignore=shutil.ignore_patterns("__pycache__", "*.o"))


class build_ext_parallel(build_ext):
    """build_ext, compiling the sources on CMAKE_BUILD_PARALLEL_LEVEL jobs (4
    by default) unless --parallel says otherwise."""

    def finalize_options(self):
        super().finalize_options()
        if not self.parallel:
            self.parallel = int(os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "4"))


# One extension module: the glue and the library's sources, compiled with
# the library's flags, so that its scores are the bits of libtarnlow.
def glue_files(pattern):
    """The extension glue's files in src/tarnlow, relative to this folder."""
    return [str(path.relative_to(HERE)) for path in sorted((HERE / "src" / "tarnlow").glob(pattern))]


NATIVE = Extension(
    "tarnlow._native",
    glue_files("*.cpp") + library_sources(),
    # A change to the glue's headers rebuilds it (MANIFEST.in puts them in the sdist).
    depends=glue_files("*.hpp"),
    include_dirs=[str(ROOT / "include"), str(ROOT / "src")],
    language="c++",
    extra_compile_args=numerics_flags(),
    libraries=["m", "pthread"],
)

setup(
    version=VERSION,
    cmdclass={"build_py": build_with_cmake, "build_ext": build_ext_parallel,
              "sdist": sdist_with_project},
    ext_modules=[NATIVE],
)
