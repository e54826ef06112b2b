"""TQLN7316 table sets, the plug-in and the tool's analyses from Python.

The same C++ code the companion tool tqln7316 runs, over numpy arrays:

- sets: ``TableSet`` (``read``, ``write`` all or nothing after check's
  checks, with the set's manifest, ``check``), ``check`` and ``manifest``;
  ``table_numbers``, ``table_position``, ``node_incidence``,
  ``is_table_number`` and ``TABLE_COUNT`` (35);
- building: ``make_tables`` (every model of the command, whose keywords
  ``model_parameters`` lists for each of ``model_names()``) and
  ``tables_from_bsdf`` (any BSDF written in Python), each giving a
  ``Build``; ``mie`` (one sphere's scattering, as the particulate model
  computes it);
- import: ``import_files`` and ``import_samples``;
- the plug-in: ``Plugin(tables).scatter(directions, seeds, normal)``;
- analyses: ``drawn_distribution``, ``implied_bsdf``, ``trace``, ``diff``,
  each giving a record with attributes and ``to_dict()``;
- pictures: ``plot()`` of a set, a build and a trace draws the panels of
  show and trace with matplotlib; their ``svg()`` (and ``show_svg``) is the
  tool's own picture, which a notebook shows.

Errors raise ``Error`` (a RuntimeError), ``InputError`` (a ValueError, for
measurements that can't be read or trusted), ``ValueError`` or
``TypeError``, with the tool's sentences, its options said as the keywords
here (``force=True``, ``max_angle=``). See docs/python.md.
"""

try:
    from . import _tqln7316 as _core
except ImportError as _missing:
    # The package's folder without its extension (a build that made the
    # plug-in and the tool only) is no package to use.
    raise ImportError(
        "The package tqln7316 in {} is not built whole: its extension _tqln7316 can't be imported ({}). Build it "
        "with `cmake --build --preset native --target tqln7316_python`, or install it with `python3 -m pip install "
        ".` from the source tree.".format(__path__[0], _missing)) from _missing

from ._analyses import (AngleQuantile, DiffResult, DrawnDistribution, ImpliedBsdf, ImpliedCurve, Neighbour,
                        SourceComparison, TableDifference, TraceResult, TraceTest, diff, drawn_distribution,
                        implied_bsdf, show_svg, trace)
from ._build import Build, ModelParameter, make_tables, model_parameters, tables_from_bsdf
from ._imports import import_files, import_samples
from ._mie import MieScattering, mie
from ._plugin import Plugin
from ._sets import Manifest, ManifestInput, TableSet, check, manifest
from ._tqln7316 import (TABLE_COUNT, Error, FindingGroup, InputError, ModelKind, ModelParameters, ScatterSide,
                        Severity, TableCheck, default_plugin_path, is_table_number, model_names, node_incidence,
                        table_numbers, table_position)

__version__: str = _core.__version__

__all__ = [
    "TABLE_COUNT", "Error", "InputError",
    "TableSet", "TableCheck", "FindingGroup", "Severity", "check", "Manifest", "ManifestInput", "manifest",
    "table_numbers", "table_position", "node_incidence", "is_table_number",
    "ModelKind", "ModelParameters", "ModelParameter", "ScatterSide", "Build", "model_names", "model_parameters",
    "make_tables", "tables_from_bsdf", "MieScattering", "mie", "import_files", "import_samples",
    "Plugin", "default_plugin_path",
    "DrawnDistribution", "Neighbour", "drawn_distribution", "ImpliedBsdf", "ImpliedCurve", "implied_bsdf", "show_svg",
    "TraceResult", "TraceTest", "AngleQuantile", "SourceComparison", "trace",
    "DiffResult", "TableDifference", "diff",
]


def __dir__() -> list[str]:
    return sorted(__all__ + ["__version__"])
