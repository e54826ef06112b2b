// The module _tqln7316, which the package tqln7316 wraps: the tool's lower
// layers bound over numpy arrays. Errors are the tool's exceptions with its
// messages, the options they name said as Python's keywords: an input that
// can't be read is tqln7316.InputError (a ValueError), a refused argument
// ValueError, anything else the tool refuses tqln7316.Error (a
// RuntimeError); nothing ends the interpreter.
#include <pybind11/pybind11.h>

#include <stdexcept>

#include "tools/python/src/Bindings.h"
#include "tools/python/src/PythonTerms.h"
#include "tools/tqln7316/import/Measurement.h"

namespace tqln::python {

void BindErrors(py::module_& m) {
  static py::exception<std::runtime_error> error(m, "Error", PyExc_RuntimeError);
  static py::exception<tool::InputError> inputError(m, "InputError", PyExc_ValueError);
  error.attr("__doc__") =
      "What the tool refuses or can't do, with its sentence: a set check finds errors in, a directory that holds no "
      "set, a write that fails, a plug-in that can't be loaded. A RuntimeError.";
  inputError.attr("__doc__") =
      "A measurement that can't be read or trusted, with the file and line where it can: refused as the import "
      "command refuses it (exit status 2). A ValueError.";
  // Tried in the reverse order of registration: the most particular last.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const py::builtin_exception& e) {
      // pybind11's own (TypeError, ValueError, ...) are runtime errors too.
      e.set_error();
    } catch (const std::invalid_argument& e) {
      PyErr_SetString(PyExc_ValueError, InPythonTerms(e.what()).c_str());
    } catch (const std::runtime_error& e) {
      error(InPythonTerms(e.what()).c_str());
    }
  });
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const tool::InputError& e) {
      inputError(InPythonTerms(e.what()).c_str());
    }
  });
}

}  // namespace tqln::python

PYBIND11_MODULE(_tqln7316, m) {
  namespace python = tqln::python;
  namespace py = pybind11;
  m.doc() = "The TQLN7316 tool's lower layers over numpy arrays; use the package tqln7316.";
  m.attr("__version__") = TQLN_VERSION;
  m.def("_in_python_terms", &python::InPythonTerms, py::arg("text"));
  python::BindErrors(m);
  python::BindSets(m);
  python::BindModels(m);
  python::BindImport(m);
  python::BindPlugin(m);
  python::BindAnalyses(m);
}
