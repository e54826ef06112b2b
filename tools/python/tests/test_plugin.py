"""The plug-in on arrays: bit for bit what the host stand-in gets from the
same blocks, one call each; the same on any number of threads; each Plugin
its own table set; arrays of the wrong kind refused."""

import subprocess

import numpy as np
import pytest

import tqln7316 as tq
from conftest import MARKED_ANGLE, built, constant_set

SLOTS = 300
ROOT_BYTE = 2000


def gaussian_set(path, sigma):
    tq.make_tables("gaussian", path, sigma=sigma, max_angle=60, threads=0)
    return path


@pytest.fixture(scope="module")
def tables(tmp_path_factory):
    return gaussian_set(tmp_path_factory.mktemp("plugin") / "tables", 3)


def hostile_rays(n, seed):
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


def block_runner_results(root, k, seeds, normals, workdir):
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


def test_arrays_through_the_module_are_the_host_stand_ins_calls_bit_for_bit(tables, tmp_path):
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


def test_threads_change_nothing_and_one_normal_serves_every_ray(tables):
    k, seeds, _ = hostile_rays(300000, 5)
    plugin = tq.Plugin(tables)
    one, rc1 = plugin.scatter(k, seeds, threads=1)
    many, rc4 = plugin.scatter(k, seeds, np.array([0.0, 0.0, 1.0]), threads=4)
    assert one.tobytes() == many.tobytes() and np.array_equal(rc1, rc4)
    # Integer seeds are the doubles of their value.
    ints, _ = plugin.scatter(k[:1000], seeds[8:1008].astype(np.int64))
    assert ints.tobytes() == plugin.scatter(k[:1000], seeds[8:1008])[0].tobytes()
    assert plugin.parameter_name(1) == "Transmission" and plugin.parameter_name(2) == ""


def test_each_plugin_loads_its_own_set(tmp_path):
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


def test_every_load_of_a_set_another_process_keeps_swapping_is_one_whole_set(swapper):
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


def test_arrays_of_the_wrong_kind_and_a_missing_set_raise(tables, tmp_path):
    plugin = tq.Plugin(tables)
    k = np.tile([0.0, 0.0, 1.0], (10, 1))
    seeds = np.zeros(10)
    nan = k.copy()
    nan[3, 1] = np.nan
    cases = [
        ((k.astype(np.float32), seeds), {}, TypeError, "directions must be an array of float64"),
        ((k[:, :2], seeds), {}, ValueError, r"directions must have the shape \(N, 3\), not \(10, 2\)"),
        ((k, seeds[:9]), {}, ValueError, r"seeds must have the shape \(10,\)"),
        ((k, seeds.astype(np.complex128)), {}, TypeError, "seeds must be an array of float64"),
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


def test_a_parameter_number_the_host_can_t_pass_is_refused(tables):
    # The host passes the number as one signed byte: 257 would reach the
    # plug-in as 1 and name "Transmission".
    plugin = tq.Plugin(tables)
    for number in (257, 513, -255, 128, -129):
        with pytest.raises(ValueError, match="one signed byte, -128 to 127; {} is not one".format(number)):
            plugin.parameter_name(number)
    assert [plugin.parameter_name(n) for n in (1, 0, -1, 127, -128)] == ["Transmission", "", "", "", ""]
