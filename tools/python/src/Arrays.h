// numpy arrays in and out of the module: what an argument must be (its
// dtype exactly, its shape), said as a Python TypeError or ValueError that
// names the argument, and the three arrays of a table set as the host side's
// table contents.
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

// `value` as an array of exactly dtype T and the given shape (kAnyLength
// where any length goes), C-contiguous (a strided view is copied). A list is
// taken as numpy takes it. A dtype other than T raises TypeError, a shape
// other than `shape` ValueError, each naming `name`.
template <class T>
py::array_t<T, py::array::c_style> ExactArray(const py::handle& value, const char* name,
                                              std::initializer_list<py::ssize_t> shape) {
  const py::array array = py::isinstance<py::array>(value) ? py::reinterpret_borrow<py::array>(value)
                                                            : py::array(py::module_::import("numpy").attr("asarray")(value));
  if (!array.dtype().is(py::dtype::of<T>())) {
    throw py::type_error(std::string(name) + " must be an array of " + std::string(py::str(py::dtype::of<T>())) +
                         ", not of " + std::string(py::str(array.dtype())) + "; convert it with .astype(numpy." +
                         std::string(py::str(py::dtype::of<T>())) + ") if that is what you mean.");
  }
  bool fits = array.ndim() == static_cast<py::ssize_t>(shape.size());
  std::size_t axis = 0;
  for (const py::ssize_t length : shape) {
    if (fits && length != kAnyLength && array.shape(static_cast<py::ssize_t>(axis)) != length) fits = false;
    ++axis;
  }
  if (!fits) {
    std::string expected = "(";
    for (const py::ssize_t length : shape) {
      expected += (expected.size() > 1 ? ", " : "") + (length == kAnyLength ? std::string("N") : std::to_string(length));
    }
    expected += shape.size() == 1 ? ",)" : ")";
    throw py::value_error(std::string(name) + " must have the shape " + expected + ", not " + ShapeText(array) + ".");
  }
  return py::array_t<T, py::array::c_style>::ensure(array);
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
