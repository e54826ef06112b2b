"""import from Python: files build the set the command builds, bit for bit;
the same samples given as arrays build the same set; the report says what
was read and fitted; what can't be read raises with its file and line."""

import hashlib
import json
import os
from pathlib import Path
from typing import Any

import numpy as np
import numpy.typing as npt
import pytest

import tqln7316 as tq
from conftest import run_tool

FIXTURES = Path(os.environ.get("TQLN_SOURCE_DIR", Path(__file__).parents[3])) / "tools/tqln7316/tests/fixtures/import"
# Two incidences of the synthetic Harvey-Shack measurement (b0 5, l 0.02, s -2).
MEASURED = [FIXTURES / "harvey-shack/hs_0_0.txt", FIXTURES / "harvey-shack/hs_10_0.txt"]


Columns = tuple[npt.NDArray[np.float64], ...]


def goniometer_samples(path: Path) -> Columns:
    """The incidence and the (theta_s, phi_s, BRDF) rows of a goniometer file."""
    incidence: dict[str, float] = {}
    lines: list[list[float]] = []
    for line in Path(path).read_text().splitlines():
        if line.startswith("#intheta") or line.startswith("#inphi"):
            key, value = line[1:].split()
            incidence[key] = float(value)
        elif line and not line.startswith("#"):
            lines.append([float(v) for v in line.split()])
    rows = np.array(lines)
    n = len(rows)
    return np.full(n, incidence["intheta"]), np.full(n, incidence["inphi"]), rows[:, 0], rows[:, 1], rows[:, 2]


@pytest.fixture(scope="module")
def imported() -> tq.Build:
    return tq.import_files(MEASURED)


def test_files_build_the_commands_set_and_arrays_of_their_samples_the_same(imported: tq.Build, tmp_path: Path) -> None:
    made = run_tool("import", tmp_path, *MEASURED, "--rays", "0")
    assert made.returncode == 0, made.stderr
    command = tq.TableSet.read(tmp_path)
    for ours, theirs in zip(imported.tables.arrays(), command.arrays()):
        assert ours.tobytes() == theirs.tobytes()
    columns = [np.concatenate(parts) for parts in zip(*map(goniometer_samples, MEASURED))]
    from_arrays = tq.import_samples(*columns, value_kind="brdf")
    for ours, theirs in zip(from_arrays.tables.arrays(), command.arrays()):
        assert ours.tobytes() == theirs.tobytes()
    assert from_arrays.report is not None
    assert [i["file"] for i in from_arrays.report["incidences"]] == ["samples", "samples"]


def test_the_report_says_what_was_read_fitted_and_filled(imported: tq.Build) -> None:
    report = imported.report
    assert report is not None
    assert [(i["theta_i"], i["phi_i"]) for i in report["incidences"]] == [(0, 0), (10, 0)]
    first = report["incidences"][1]
    assert first["file"].endswith("hs_10_0.txt") and first["sample_name"].startswith("synthetic Harvey-Shack")
    assert first["samples_read"] == first["used"] == 3060 and first["skipped"] == {}
    fit = first["fit"]
    # The fit finds the surface the measurement was made of, through 3 % noise.
    assert fit["model"] == "harvey-shack"
    assert fit["b0"] == pytest.approx(5, rel=0.05) and fit["l"] == pytest.approx(0.02, rel=0.05)
    assert fit["s"] == pytest.approx(-2, abs=0.02) and fit["rms_log"] == pytest.approx(0.03, abs=0.005)
    assert first["specular_reflectance"] is None and 0 < first["fit_share"] < 0.2
    # The 1 x 10 degree grid against a lobe about 2.3 degrees wide: chords
    # over it lie above it, its logarithm's below.
    assert first["degenerate_fit"] == [] and first["peak_theta_step_deg"] == pytest.approx(1)
    assert first["tis_linear_bridging"] > first["tis_log_bridging"] > 0
    assert any("isotropic" in note for note in report["notes"])
    assert imported.figures["ks"].max() < 0.005
    assert np.allclose(imported.figures["tis"], imported.tables.scalar)


def test_what_cant_be_read_raises_and_bad_values_are_counted(tmp_path: Path) -> None:
    with pytest.raises(tq.InputError, match=r"goniometer_bad_line.txt:\d+"):
        tq.import_files(FIXTURES / "readers/goniometer_bad_line.txt")
    with pytest.raises(tq.InputError, match="no such file|can't be|cannot"):
        tq.import_files(tmp_path / "none.txt")
    theta_i, phi_i, theta_s, phi_s, value = goniometer_samples(MEASURED[1])
    value = value.copy()
    value[[5, 6, 7]] = [np.nan, -1.0, 0.0]
    counted = tq.import_samples(theta_i, phi_i, theta_s, phi_s, value, value_kind="brdf")
    assert counted.report is not None
    assert counted.report["incidences"][0]["skipped"] == {
        "the value is NaN": 1, "the value is negative": 1, "the value is 0 (below the instrument's floor)": 1}
    with pytest.raises(tq.InputError, match="samples:5: the value is NaN"):
        tq.import_samples(theta_i, phi_i, theta_s, phi_s, value, value_kind="brdf", strict=True)
    cases: list[tuple[dict[str, Any], type[Exception], str]] = [
        (dict(value_kind="radiance"), ValueError, "value is brdf, btdf"),
        (dict(side="back"), ValueError, "side is reflect or transmit"),
        (dict(theta_s=theta_s[:-1]), ValueError, "theta_s must have the shape"),
        (dict(phi_i=phi_i.astype(np.complex128)), TypeError, "phi_i must hold real numbers, not complex128"),
    ]
    for change, error, message in cases:
        arguments: dict[str, Any] = dict(theta_i=theta_i, phi_i=phi_i, theta_s=theta_s, phi_s=phi_s, value=value)
        arguments.update(change)
        with pytest.raises(error, match=message):
            tq.import_samples(**arguments)


def test_what_the_command_refuses_to_trust_raises_here_too() -> None:
    # The 10 degree incidence's samples, once as measured and once with one
    # sample a million times its neighbours, once all in percent.
    theta_i, phi_i, theta_s, phi_s, value = goniometer_samples(MEASURED[1])
    far = int(np.argmin(np.abs(theta_s - 45) + np.abs(phi_s - 90) / 10))
    spiked = value.copy()
    spiked[far] *= 1e6
    # The command's option said as the keyword.
    with pytest.raises(tq.InputError, match="geometry: a sample stands over 1000 times .* give drop_outliers=True to "
                                            "leave such samples out"):
        tq.import_samples(theta_i, phi_i, theta_s, phi_s, spiked, value_kind="brdf")
    dropped = tq.import_samples(theta_i, phi_i, theta_s, phi_s, spiked, value_kind="brdf", drop_outliers=True)
    assert dropped.report is not None and dropped.report["outliers_dropped"] == 1
    with pytest.raises(tq.InputError, match="more than a passive surface scatters"):
        tq.import_samples(theta_i, phi_i, theta_s, phi_s, value * 100, value_kind="brdf")
    with pytest.raises(ValueError, match="azimuth_convention is source or detector"):
        tq.import_samples(theta_i, phi_i, theta_s, phi_s, value, value_kind="brdf", azimuth_convention="sensor")


def test_the_command_and_the_package_give_the_same_advice_for_the_same_file(tmp_path: Path) -> None:
    # BRDF times cos theta_s in percent, its column named so, read as BRDF.
    cos = FIXTURES / "readers/columns_brdf_cos_percent.csv"
    refused = run_tool("import", tmp_path / "a", cos, "--value", "brdf", "--rays", "0")
    assert refused.returncode == 2
    # Each cause the figures fit, a line each: percent, the cosine the column
    # names, and the fit that misses what it is given.
    assert "the values may be in percent, which gives 0.05699: give the value column the unit [%]\n" in refused.stderr
    assert ('and the column "BRDFcos" names BSDF times cos theta_s; so read, the TIS is 6.256, not 5.699; give --value '
            'dsf\n') in refused.stderr
    with pytest.raises(tq.InputError) as raised:
        tq.import_files(cos, tmp_path / "b", value="brdf")
    # Word for word, the option said as the keyword a caller gives here.
    sentence = refused.stderr.removeprefix("error: ").rstrip("\n")
    for option, keyword in (("--value dsf", 'value="dsf"'), ("--fit abg", 'fit="abg"'),
                            ("--accept-doubtful", "accept_doubtful=True")):
        sentence = sentence.replace("give " + option, "give " + keyword)
    assert str(raised.value) == sentence
    assert not (tmp_path / "a" / "ZEV").exists() and not (tmp_path / "b" / "ZEV").exists()
    # Accepted, the same verdict as the command's document, its reasons in
    # the manifest, where provenance repeats them.
    said = json.loads(run_tool("import", tmp_path / "a", cos, "--value", "brdf", "--rays", "0", "--json").stdout)
    accepted = tq.import_files(cos, tmp_path / "b", value="brdf", accept_doubtful=True)
    assert accepted.report is not None
    verdict = accepted.report["incidences"][0]["verdict"]
    assert not verdict["trusted"]
    assert [r["check"] for r in verdict["reasons"]] == ["energy", "energy", "fit"]
    assert verdict == said["incidences"][0]["verdict"]
    manifest = tq.manifest(tmp_path / "b")
    assert manifest.doubtful == accepted.report["doubtful"] and len(manifest.doubtful) == 3
    assert manifest.provenance[-1] == "doubtful, written all the same: " + manifest.doubtful[-1]
    # A grid too coarse for the lobe at 20 degrees: the same warnings, and
    # the same scatter fraction in the tables.
    coarse = FIXTURES / "harvey-shack/hs_20_0.txt"
    said = json.loads(run_tool("import", tmp_path / "c", coarse, "--rays", "0", "--json").stdout)
    report = tq.import_files(coarse).report
    assert report is not None
    assert said["incidences"][0]["warnings"] and "does not resolve the lobe" in said["incidences"][0]["warnings"][0]
    assert [i["warnings"] for i in report["incidences"]] == [i["warnings"] for i in said["incidences"]]
    assert [i["tables_tis"] for i in report["incidences"]] == [i["tis"]["tables"] for i in said["incidences"]]


def test_a_set_imported_here_records_its_files_in_its_manifest(tmp_path: Path) -> None:
    tq.import_files(MEASURED[1], tmp_path, fit_only=True)
    manifest = tq.manifest(tmp_path)
    digest = hashlib.sha256(MEASURED[1].read_bytes()).hexdigest()
    assert manifest.command == "tqln7316.import_files"
    assert [i.to_dict() for i in manifest.inputs] == [{"file": str(MEASURED[1]), "role": "measurement", "sha256": digest}]
    checked = run_tool("check", tmp_path)
    assert checked.returncode == 0 and "\nImported from {} (sha256 {}...)\n".format(MEASURED[1], digest[:12]) in checked.stdout
