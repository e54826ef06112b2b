"""The plug-in on arrays: bit for bit what the host stand-in gets from the
same blocks, one call each; the same on any number of threads; each Plugin
its own table set; any real numbers taken as numpy takes them, a single ray
as a single ray, and what holds no real numbers refused naming the
argument."""

import subprocess
from pathlib import Path
from typing import Any

import numpy as np
import numpy.typing as npt
import pytest

import tqln7316 as tq
from conftest import MARKED_ANGLE, built, constant_set

SLOTS = 300
ROOT_BYTE = 2000


Rays = tuple[npt.NDArray[np.float64], npt.NDArray[np.float64], npt.NDArray[np.float64]]


def gaussian_set(path: Path, sigma: float) -> Path:
    tq.make_tables("gaussian", path, sigma=sigma, max_angle=60, threads=0)
    return path


@pytest.fixture(scope="module")
def tables(tmp_path_factory: pytest.TempPathFactory) -> Path:
    return gaussian_set(tmp_path_factory.mktemp("plugin") / "tables", 3)


def hostile_rays(n: int, seed: int) -> Rays:
    """Rays over the grid and beyond it, a few exactly along z or grazing,
    with seeds of every kind a host passes (large, fractional, negative) and
    normals +z, -z and one off z, which the plug-in refuses."""
    rng = np.random.default_rng(seed)
    theta = np.radians(rng.uniform(0, 40, n))
    phi = np.radians(rng.uniform(0, 360, n))
    k = np.stack([np.sin(theta) * np.cos(phi), np.sin(theta) * np.sin(phi), np.cos(theta)], axis=1)
    k[:8] = [[0, 0, 1], [0, 0, -1], [1, 0, 0], [0, 1, 0], [0.6, 0, 0.8], [-0.6, 0, 0.8], [0, -0.6, 0.8], [0, 0.6, -0.8]]
    seeds = np.concatenate([[0, 1, 2 ** 32, 2 ** 32 + 5, -7, 0.5, 1e300, -1e19],
                            rng.integers(0, 2 ** 32, n - 8).astype(np.float64)])
    normals = np.tile([0.0, 0.0, 1.0], (n, 1))
    normals[rng.random(n) < 0.2] = [0.0, 0.0, -1.0]
    normals[rng.random(n) < 0.05] = [0.0, 0.6, 0.8]
    return k, seeds, normals


def block_runner_results(root: Path, k: npt.NDArray[np.float64], seeds: npt.NDArray[np.float64],
                         normals: npt.NDArray[np.float64], workdir: Path) -> tuple[Any, Any]:
    """The host stand-in's run of one block per ray: return codes and slots 4, 5, 6."""
    blocks = np.zeros((len(k), SLOTS))
    blocks[:, 4:7] = k
    blocks[:, 7:10] = normals
    blocks[:, 16] = seeds
    blocks[:, 51] = 1.0
    raw = bytearray(blocks.astype("<f8").tobytes())
    name = str(root).encode()
    for i in range(len(k)):
        raw[i * SLOTS * 8 + ROOT_BYTE:i * SLOTS * 8 + ROOT_BYTE + len(name)] = name
    (workdir / "blocks").write_bytes(bytes(raw))
    subprocess.run([built("TQLN_BLOCK_RUNNER"), built("TQLN_PLUGIN"), workdir / "blocks", workdir / "out"], check=True)
    lines = [line.split() for line in (workdir / "out").read_text().splitlines()]
    codes = np.array([int(line[1]) for line in lines], dtype=np.int32)
    bits = np.array([[int(word, 16) for word in line[2:5]] for line in lines], dtype=np.uint64)
    return codes, bits.view(np.float64)


def test_arrays_through_the_module_are_the_host_stand_ins_calls_bit_for_bit(tables: Path, tmp_path: Path) -> None:
    k, seeds, normals = hostile_rays(20000, 3)
    codes, directions = block_runner_results(tables, k, seeds, normals, tmp_path)
    assert 0 < np.count_nonzero(codes == 0) < len(codes)  # both accepted and refused calls
    plugin = tq.Plugin(tables, path=built("TQLN_PLUGIN"))
    out, rc = plugin.scatter(k, seeds, normals)
    assert rc.dtype == np.int32 and out.shape == (len(k), 3)
    assert np.array_equal(rc, codes)
    assert out.tobytes() == directions.tobytes()
    # The copy beside the module is the same library.
    out2, rc2 = tq.Plugin(tables).scatter(k, seeds, normals)
    assert out2.tobytes() == out.tobytes() and np.array_equal(rc2, rc)
    # Refused calls leave the incoming direction as it came.
    assert np.array_equal(out[rc != 0], k[rc != 0])


def test_threads_change_nothing_and_one_normal_serves_every_ray(tables: Path) -> None:
    k, seeds, _ = hostile_rays(300000, 5)
    plugin = tq.Plugin(tables)
    one, rc1 = plugin.scatter(k, seeds, threads=1)
    many, rc4 = plugin.scatter(k, seeds, np.array([0.0, 0.0, 1.0]), threads=4)
    assert one.tobytes() == many.tobytes() and np.array_equal(rc1, rc4)
    # Integer seeds are the doubles of their value.
    ints, _ = plugin.scatter(k[:1000], seeds[8:1008].astype(np.int64))
    assert ints.tobytes() == plugin.scatter(k[:1000], seeds[8:1008])[0].tobytes()
    assert plugin.parameter_name(1) == "Transmission" and plugin.parameter_name(2) == ""


def test_each_plugin_loads_its_own_set(tmp_path: Path) -> None:
    narrow = gaussian_set(tmp_path / "narrow", 1)
    wide = constant_set(lambda number: 30.0)
    wide.write(tmp_path / "wide")
    k = np.tile([0.0, 0.0, 1.0], (2000, 1))
    seeds = np.arange(2000, dtype=np.float64)
    a, _ = tq.Plugin(narrow).scatter(k, seeds)
    b, _ = tq.Plugin(tmp_path / "wide").scatter(k, seeds)
    # Every draw above the first percent of the constant set leaves at 30
    # degrees from +z; the first percent spreads over the cone within it.
    angles = np.degrees(np.arccos(b[:, 2]))
    assert np.all(angles < 30 + 1e-9) and np.mean(np.abs(angles - 30) < 1e-9) > 0.97
    assert np.degrees(np.arccos(a[:, 2])).mean() < 3


def test_every_load_of_a_set_another_process_keeps_swapping_is_one_whole_set(swapper: Any) -> None:
    # A ray at each node's incidence draws from that node's table: each load,
    # a fresh Plugin's, scatters every one by the angle of one set. A load
    # that failed (-1) is made again by the next call, as the host's is.
    nodes = np.array([tq.node_incidence(number) for number in tq.table_numbers()])
    theta, phi = np.radians(nodes[:, 0]), np.radians(nodes[:, 1])
    k = np.stack([np.sin(theta) * np.cos(phi), np.sin(theta) * np.sin(phi), np.cos(theta)], axis=1)
    seeds = np.arange(len(k), dtype=np.float64)
    for load in range(1000):
        swapper.swap_when_idle()
        plugin = tq.Plugin(swapper.root)
        for _ in range(10):
            out, codes = plugin.scatter(k, seeds)
            if np.all(codes == 0):
                break
        assert np.all(codes == 0), "load {} kept failing".format(load)
        angles = np.degrees(np.arccos(np.clip(np.sum(k * out, axis=1), -1, 1)))
        marks = {round(a, 6) for a in angles}
        assert len(marks) == 1 and marks <= set(MARKED_ANGLE), "load {}: {}".format(load, sorted(marks))




# What a numpy user hands the call, and what it makes of it: the rays as
# float64 (N, 3) arrays, the seeds as float64 (N,), or TypeError naming the
# argument that holds no real numbers.
RAY = [0.0, 0.0, 1.0]
CONVERSIONS: list[tuple[str, Any, Any, Any]] = [
    ("integer rays and seeds", np.array([[0, 0, 1]] * 4), np.arange(4), None),
    ("float32 rays and seeds", np.array([RAY] * 4, np.float32), np.arange(4, dtype=np.float32), None),
    ("lists", [RAY] * 4, [0, 1, 2, 3], None),
    ("tuples", tuple([tuple(RAY)] * 4), (0.0, 1.0, 2.0, 3.0), None),
    ("booleans as 0 and 1", np.array([[False, False, True]] * 4), np.array([False, True, False, True]), None),
    ("a read-only array", np.array([RAY] * 4), np.arange(4.0), "read-only"),
    ("strided views", np.tile(RAY, (8, 1))[::2], np.arange(8.0)[::2], None),
    ("one seed for four rays", np.array([RAY] * 4), np.float64(7), None),
    ("one direction for four seeds", RAY, np.arange(4), None),
    ("complex rays", np.array([RAY] * 4, np.complex128), np.arange(4), TypeError("directions must hold real numbers")),
    ("object seeds", np.array([RAY] * 4), np.array([None, 1, 2, 3], dtype=object), TypeError("seeds must hold real numbers")),
    ("text seeds", np.array([RAY] * 4), ["a", "b", "c", "d"], TypeError("seeds must hold real numbers")),
    ("a ragged list", [RAY, [0.0, 1.0]], np.arange(2), TypeError("directions must be an array of numbers")),
]


@pytest.mark.parametrize("what,directions,seeds,expected", CONVERSIONS, ids=[c[0] for c in CONVERSIONS])
def test_any_real_numbers_go_as_numpy_takes_them(tables: Path, what: str, directions: Any, seeds: Any,
                                                 expected: Any) -> None:
    plugin = tq.Plugin(tables)
    if isinstance(expected, Exception):
        with pytest.raises(type(expected), match=str(expected)):
            plugin.scatter(directions, seeds)
        return
    if expected == "read-only":
        directions.flags.writeable = False
        seeds.flags.writeable = False
    out, codes = plugin.scatter(directions, seeds)
    # The same calls as float64 arrays of the broadcast shape give.
    k = np.broadcast_to(np.asarray(directions, np.float64), (4, 3))
    s = np.broadcast_to(np.asarray(seeds, np.float64), (4,))
    reference, reference_codes = plugin.scatter(np.ascontiguousarray(k), np.ascontiguousarray(s))
    assert out.dtype == np.float64 and out.shape == (4, 3) and codes.dtype == np.int32
    assert out.tobytes() == reference.tobytes() and np.array_equal(codes, reference_codes)


def test_a_single_ray_with_a_single_seed_gives_a_direction_and_a_code(tables: Path) -> None:
    plugin = tq.Plugin(tables)
    out, code = plugin.scatter([0, 0, 1], 7)
    assert out.shape == (3,) and isinstance(code, int)
    many, codes = plugin.scatter(np.array([[0.0, 0.0, 1.0]]), np.array([7.0]))
    assert out.tobytes() == many[0].tobytes() and code == codes[0]


def test_arrays_of_the_wrong_kind_and_a_missing_set_raise(tables: Path, tmp_path: Path) -> None:
    plugin = tq.Plugin(tables)
    k = np.tile([0.0, 0.0, 1.0], (10, 1))
    seeds = np.zeros(10)
    nan = k.copy()
    nan[3, 1] = np.nan
    cases: list[tuple[tuple[Any, ...], dict[str, Any], type[Exception], str]] = [
        ((k[:, :2], seeds), {}, ValueError, r"directions must have the shape \(3,\) or \(N, 3\), not \(10, 2\)"),
        ((k, seeds[:9]), {}, ValueError, r"seeds must have the shape \(10,\), one for each of the directions"),
        ((k, seeds.reshape(2, 5)), {}, ValueError, r"seeds must be a number or have the shape \(N,\)"),
        ((nan, seeds), {}, ValueError, "directions holds nan at index 10"),
        ((k, seeds), dict(normal=[0.0, 1.0]), ValueError, r"normal must have the shape \(3,\)"),
        ((k, np.full(10, 2 ** 63 + 1, dtype=np.uint64)), {}, ValueError, "a double can't hold exactly"),
    ]
    for arguments, options, error, message in cases:
        with pytest.raises(error, match=message):
            plugin.scatter(*arguments, **options)
    with pytest.raises(tq.Error, match="There is no directory"):
        tq.Plugin(tmp_path / "none")
    with pytest.raises(tq.Error, match="can't be loaded|cannot open|No such file"):
        tq.Plugin(tables, path=tmp_path / "libnone.so")


def test_a_parameter_number_the_host_can_t_pass_is_refused(tables: Path) -> None:
    # The host passes the number as one signed byte: 257 would reach the
    # plug-in as 1 and name "Transmission".
    plugin = tq.Plugin(tables)
    for number in (257, 513, -255, 128, -129):
        with pytest.raises(ValueError, match="one signed byte, -128 to 127; {} is not one".format(number)):
            plugin.parameter_name(number)
    assert [plugin.parameter_name(n) for n in (1, 0, -1, 127, -128)] == ["Transmission", "", "", "", ""]
