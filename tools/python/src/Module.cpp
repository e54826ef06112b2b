// The module _tqln7316, which the package tqln7316 wraps: the tool's lower
// layers bound over numpy arrays. Errors are the tool's exceptions with its
// messages: an input that can't be read is tqln7316.InputError (a
// ValueError), a refused argument ValueError, anything else the tool refuses
// tqln7316.Error (a RuntimeError); nothing ends the interpreter.
#include <pybind11/pybind11.h>

#include <stdexcept>

#include "tools/python/src/Bindings.h"
#include "tools/tqln7316/import/Measurement.h"

namespace tqln::python {

void BindErrors(py::module_& m) {
  static py::exception<std::runtime_error> error(m, "Error", PyExc_RuntimeError);
  static py::exception<tool::InputError> inputError(m, "InputError", PyExc_ValueError);
  // Tried in the reverse order of registration: the most particular last.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const py::builtin_exception& e) {
      // pybind11's own (TypeError, ValueError, ...) are runtime errors too.
      e.set_error();
    } catch (const std::invalid_argument& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const std::runtime_error& e) {
      error(e.what());
    }
  });
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const tool::InputError& e) {
      inputError(e.what());
    }
  });
}

}  // namespace tqln::python

PYBIND11_MODULE(_tqln7316, m) {
  namespace python = tqln::python;
  m.doc() = "The TQLN7316 tool's lower layers over numpy arrays; use the package tqln7316.";
  python::BindErrors(m);
  python::BindSets(m);
  python::BindModels(m);
  python::BindImport(m);
  python::BindPlugin(m);
  python::BindAnalyses(m);
}
