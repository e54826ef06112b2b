// numpy arrays in and out of the module: any real numbers taken as numpy
// takes them, in the shape an argument must have, refused as a Python
// TypeError or ValueError that names the argument; and the three arrays of a
// table set as the host side's table contents.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include "host/TableContents.h"

namespace tqln::python {

namespace py = pybind11;

// A dimension of any length.
constexpr py::ssize_t kAnyLength = -1;

// "(35, 101)" for a shape.
std::string ShapeText(const py::array& array);

// `value` as an array, of any shape: any real numbers numpy holds
// (booleans, integers, floats of any width, nested lists or tuples of
// them) are taken as numpy functions take them; what holds other things
// (complex numbers, objects, text) raises TypeError naming `name`.
py::array RealArray(const py::handle& value, const char* name);

// Raises ValueError naming `name` unless the array has the shape
// (kAnyLength where any length goes).
void RequireShape(const py::array& array, const char* name, std::initializer_list<py::ssize_t> shape);

// `value` as a C-contiguous array of T of the given shape, converted from
// any real numbers as numpy converts them (RealArray); a strided view is
// copied, a read-only one read as it is.
template <class T>
py::array_t<T, py::array::c_style> NumberArray(const py::handle& value, const char* name,
                                               std::initializer_list<py::ssize_t> shape) {
  const py::array array = RealArray(value, name);
  RequireShape(array, name, shape);
  return py::array_t<T, py::array::c_style | py::array::forcecast>::ensure(array);
}

// Raises ValueError naming `name` when any of the n values is NaN or infinite.
void RefuseNonFinite(const double* values, std::size_t n, const char* name);

// A new array of the shape, to be filled.
template <class T>
py::array_t<T> NewArray(std::initializer_list<py::ssize_t> shape) {
  return py::array_t<T>(std::vector<py::ssize_t>(shape));
}

// The threads a `threads` argument asks for: 0 is every core.
unsigned ThreadsOf(int threads);

// The 35 tables from the set's arrays: polar (35, 101) float64, scalar (35,)
// float64, azimuth (35, 51, 361) float32.
std::vector<host::TableContents> ContentsOf(const py::handle& polar, const py::handle& scalar, const py::handle& azimuth);

// The arrays of a set, a tuple (polar, scalar, azimuth).
py::tuple ArraysOf(const std::vector<host::TableContents>& tables);

}  // namespace tqln::python
