/*
 * Moves numbers between Python and the host side's tables. A Python value passes two gates before
 * its numbers are read: RealArray judges the kind of its elements and RequireShape its dimensions.
 * NumberArray runs both and then makes the array contiguous, which is what lets ContentsOf copy
 * whole tables at plain offsets. ArraysOf goes the other way with the same layout. Both directions
 * copy, so neither side holds on to the other's memory.
 */
#include "tools/python/src/Arrays.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <cstring>

#include <fmt/format.h>

#include "tables/ScatterTable.h"
#include "tables/TableNumber.h"

namespace tqln::python {

std::string ShapeText(const py::array& array) {
  std::string text = "(";
  for (py::ssize_t axis = 0; axis < array.ndim(); ++axis) {
    text += (axis > 0 ? ", " : "") + std::to_string(array.shape(axis));
  }
  // A single axis takes Python's trailing comma, as in "(35,)".
  return text + (array.ndim() == 1 ? ",)" : ")");
}

py::array RealArray(const py::handle& value, const char* name) {
  py::array array;
  if (py::isinstance<py::array>(value)) {
    // An array is borrowed as it is, with its own type and strides; only other values go through
    // numpy's asarray.
    array = py::reinterpret_borrow<py::array>(value);
  } else {
    try {
      array = py::module_::import("numpy").attr("asarray")(value);
    } catch (const py::error_already_set& e) {
      // A ragged list, or something numpy makes nothing of.
      throw py::type_error(fmt::format("{} must be an array of numbers: {}", name, e.what()));
    }
  }
  switch (array.dtype().kind()) {
    case 'b':  // booleans, as 0 and 1
    case 'i':
    case 'u':
    case 'f':
      return array;
    default:
      throw py::type_error(fmt::format("{} must hold real numbers, not {}.", name, std::string(py::str(array.dtype()))));
  }
}

void RequireShape(const py::array& array, const char* name, std::initializer_list<py::ssize_t> shape) {
  bool fits = array.ndim() == static_cast<py::ssize_t>(shape.size());
  std::size_t axis = 0;
  for (const py::ssize_t length : shape) {
    // Testing fits first matters: with a wrong number of axes it is already false, so shape() is
    // not asked for an axis the array lacks.
    if (fits && length != kAnyLength && array.shape(static_cast<py::ssize_t>(axis)) != length) fits = false;
    ++axis;
  }
  if (fits) return;
  std::string expected = "(";
  for (const py::ssize_t length : shape) {
    expected += (expected.size() > 1 ? ", " : "") + (length == kAnyLength ? std::string("N") : std::to_string(length));
  }
  expected += shape.size() == 1 ? ",)" : ")";
  throw py::value_error(fmt::format("{} must have the shape {}, not {}.", name, expected, ShapeText(array)));
}

// Stops at the first offending value, so the message gives the lowest index. An n of 0 passes.
void RefuseNonFinite(const double* values, std::size_t n, const char* name) {
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(values[i])) {
      throw py::value_error(fmt::format("{} holds {} at index {}; give finite numbers.", name, values[i], i));
    }
  }
}

unsigned ThreadsOf(int threads) {
  if (threads < 0) throw py::value_error("threads must be 0 (every core) or more.");
  // hardware_concurrency may return 0 when the count is unknown; max keeps the result at one
  // thread or more.
  return threads == 0 ? std::max(1u, std::thread::hardware_concurrency()) : static_cast<unsigned>(threads);
}

std::vector<host::TableContents> ContentsOf(const py::handle& polar, const py::handle& scalar, const py::handle& azimuth) {
  const auto p = NumberArray<double>(polar, "polar", {kTableCount, kPolarQuantileCount});
  const auto s = NumberArray<double>(scalar, "scalar", {kTableCount});
  const auto a = NumberArray<float>(azimuth, "azimuth", {kTableCount, kAzimuthRowCount, kAzimuthColumnCount});
  std::vector<host::TableContents> tables(kTableCount);
  for (std::size_t t = 0; t < tables.size(); ++t) {
    // Tables lie one after another in the contiguous array: with 101 quantiles each, table t = 2
    // starts at element 202.
    std::memcpy(tables[t].polar.data(), p.data() + t * kPolarQuantileCount, sizeof(double) * kPolarQuantileCount);
    tables[t].scalar = s.data()[t];
    std::memcpy(tables[t].azimuth.data(), a.data() + t * kAzimuthGridSize, sizeof(float) * kAzimuthGridSize);
  }
  return tables;
}

py::tuple ArraysOf(const std::vector<host::TableContents>& tables) {
  // The arrays own their memory and are written in the element order ContentsOf reads, so a set
  // survives the trip there and back unchanged.
  auto polar = NewArray<double>({kTableCount, kPolarQuantileCount});
  auto scalar = NewArray<double>({kTableCount});
  auto azimuth = NewArray<float>({kTableCount, kAzimuthRowCount, kAzimuthColumnCount});
  for (std::size_t t = 0; t < tables.size(); ++t) {
    std::memcpy(polar.mutable_data() + t * kPolarQuantileCount, tables[t].polar.data(), sizeof(double) * kPolarQuantileCount);
    scalar.mutable_data()[t] = tables[t].scalar;
    std::memcpy(azimuth.mutable_data() + t * kAzimuthGridSize, tables[t].azimuth.data(), sizeof(float) * kAzimuthGridSize);
  }
  return py::make_tuple(polar, scalar, azimuth);
}

}  // namespace tqln::python
