"""Every command's --json document against the one schema, docs/json.schema.json:
runs that pass, runs whose verdict fails, and refusals of both kinds (bad
usage, exit 2, before and after the command line parsed; a failure, exit 1).
Each leaves one document alone on standard output, whose exit_status is the
process's. Run through ctest, which names the tool in TQLN_TOOL."""

import copy
import json
import os
import pathlib
import subprocess

import jsonschema
import pytest

SOURCE = pathlib.Path(__file__).resolve().parents[3]
SCHEMA = json.loads((SOURCE / "docs" / "json.schema.json").read_text())
VALIDATOR = jsonschema.Draft202012Validator(SCHEMA)
FIXTURES = SOURCE / "tools" / "tqln7316" / "tests" / "fixtures" / "import"


def run_json(*args):
    """The tool with these arguments and --json: its exit status, its one document, its standard error."""
    tool = os.environ.get("TQLN_TOOL")
    if not tool:
        pytest.skip("TQLN_TOOL is not set: run the tests through ctest")
    done = subprocess.run([tool, *map(str, args), "--json"], capture_output=True, text=True, check=False)
    # json.loads takes one document and nothing after it but blanks.
    return done.returncode, json.loads(done.stdout), done.stderr


@pytest.fixture(scope="module")
def places(tmp_path_factory):
    """Two sets that differ (a, b), and a folder for what the runs write."""
    root = tmp_path_factory.mktemp("json")
    for name, model in (("a", ["gaussian"]), ("b", ["abg", "--A", "0.01", "--B", "0.001", "--g", "2"])):
        status, _, err = run_json("make-tables", root / name, "--model", *model)
        assert status == 0, err
    return {"a": root / "a", "b": root / "b", "out": root}


HS_20 = FIXTURES / "harvey-shack" / "hs_20_0.txt"
BRDF_COS = FIXTURES / "readers" / "columns_brdf_cos_percent.csv"

# (arguments with {a}, {b}, {out} for the places, exit status, whether it is a refusal)
CASES = [
    # A cut that warns, and a report among the outputs.
    (["make-tables", "{out}/cut", "--model", "gaussian", "--max-angle", "30", "--report", "{out}/nodes.csv"], 0, False),
    (["make-tables", "{out}/tight", "--model", "gaussian", "--bsdf-tolerance", "0.01"], 1, False),  # written, failed
    (["make-tables", "{a}", "--model", "gaussian"], 1, True),  # a set there, no --force
    (["make-tables", "{out}/x", "--model", "nonsense"], 2, True),
    (["check", "{a}"], 0, False),
    (["check", "{out}/none"], 1, True),
    (["check", "{a}", "--max-lines", "0"], 2, True),
    (["check"], 2, True),  # no DIR: refused while parsing
    (["trace", "{a}", "--incidence", "12.5,40", "--rays", "20000", "--model", "gaussian", "--plot", "{out}/t.svg"], 0, False),
    (["trace", "{a}", "--incidence", "40,0", "--rays", "2000"], 1, False),  # every call refused: the verdict fails
    # The BSDF judged against the model beyond a tolerance it can't hold: a verdict that fails.
    (["trace", "{a}", "--incidence", "12.5,40", "--rays", "2000", "--model", "gaussian", "--bsdf-tolerance", "0.01"], 1, False),
    (["trace", "{a}", "--incidence", "12.5,40", "--rays", "2000", "--bsdf-tolerance", "5"], 2, True),  # no model
    (["trace", "{a}", "--incidence", "12.5"], 2, True),
    (["trace", "{out}/none", "--incidence", "12.5,40"], 1, True),
    (["sweep", "{a}", "--rays", "100", "--polar-step", "10", "--azimuth-step", "180", "--csv", "{out}/grid.csv"], 0, False),
    (["sweep", "{a}", "--polar-step", "0"], 2, True),
    # Warned of: the grid does not resolve the lobe.
    (["import", "{out}/imported", HS_20, "--rays", "1000", "--report", "{out}/report"], 0, False),
    (["import", "{out}/refused", BRDF_COS, "--value", "brdf", "--rays", "0"], 2, True),  # doubtful: the verdict
    (["import", "{out}/accepted", BRDF_COS, "--value", "brdf", "--rays", "0", "--accept-doubtful"], 0, False),
    (["import", "{a}", HS_20, "--rays", "0"], 1, True),  # a set there, no --force
    (["show", "{a}", "--incidence", "12.5,40", "--csv", "{out}/curves.csv"], 0, False),
    (["show", "{a}", "--table", "304", "--normal", "-z"], 0, False),
    (["show", "{a}", "--incidence", "12.5,40", "--model", "gaussian"], 0, False),  # the BSDF error map
    (["show", "{a}", "--table", "108"], 2, True),
    (["show", "{out}/none"], 1, True),
    (["diff", "{a}", "{a}"], 0, False),
    (["diff", "{a}", "{b}"], 1, False),  # the sets differ: a verdict, not a refusal
    (["diff", "{a}"], 2, True),
]


@pytest.mark.parametrize("arguments, status, refused", CASES, ids=lambda v: " ".join(map(str, v))[:60] if isinstance(v, list) else None)
def test_every_document_follows_the_schema(places, arguments, status, refused):
    args = [str(a).format(**places) for a in arguments]
    code, document, err = run_json(*args)
    assert code == status, err
    errors = sorted(VALIDATOR.iter_errors(document), key=lambda e: list(e.absolute_path))
    assert not errors, "\n".join(f"{list(e.absolute_path)}: {e.message}" for e in errors)
    assert document["command"] == args[0]
    assert document["exit_status"] == code
    assert document["passed"] == (code == 0)
    assert ("error" in document) == refused
    # The message is said on standard error too, or, for a set that can't be
    # checked, by check's text in the document alone.
    if refused and args[:2] != ["check", str(places["out"] / "none")]:
        assert document["error"] in err


def test_the_schema_refuses_what_breaks_the_shape(places):
    # A check that passed everything would pass these too.
    VALIDATOR.check_schema(SCHEMA)
    _, check, _ = run_json("check", places["a"])
    _, trace, _ = run_json("trace", places["a"], "--incidence", "5,0", "--rays", "2000", "--model", "gaussian")
    assert VALIDATOR.is_valid(check) and VALIDATOR.is_valid(trace)

    def without(document, key):
        document.pop(key)

    def verdict_below(document):
        # trace's verdict as it was once given, not at the top.
        document["verdict"] = {"passed": document.pop("passed")}

    broken = [
        ("no passed", check, lambda d: without(d, "passed")),
        ("no exit_status", check, lambda d: without(d, "exit_status")),
        ("exit 0 yet failed", check, lambda d: d.update(passed=False)),
        ("an unknown command", check, lambda d: d.update(command="explain")),
        ("an error beside the results", check, lambda d: d.update(error="stopped", exit_status=1, passed=False)),
        ("an empty error", check, lambda d: d.update(error="", exit_status=1, passed=False)),
        ("a warning with no sentence", check, lambda d: d.update(warnings=[{"table": 101}])),
        ("warnings as bare strings", check, lambda d: d.update(warnings=["cut off"])),
        ("a key not in snake_case, deep", check, lambda d: d["files"][3]["problems"].append({"Severity": "note"})),
        ("a file missing", check, lambda d: d["files"].pop()),
        ("check's counts at the top", check, lambda d: d.update(errors=d.pop("findings")["errors"])),
        ("trace's verdict below it", trace, verdict_below),
        ("trace without its headline", trace, lambda d: without(d, "headline")),
        ("a BSDF map a ring short", trace, lambda d: d["source"]["bsdf"]["rays"]["ratio"].pop()),
        ("a region's limit unnamed", trace, lambda d: d["source"]["bsdf"]["tables"]["format_limit"].__setitem__(0, "")),
    ]
    for name, valid, breaks in broken:
        document = copy.deepcopy(valid)
        breaks(document)
        assert not VALIDATOR.is_valid(document), name
