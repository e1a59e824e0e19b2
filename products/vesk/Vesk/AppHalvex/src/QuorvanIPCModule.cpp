/*
 * Exposes IPC channels to Python as the built-in module QuorvanIPC. create_ipc_channel returns an
 * IPCChannel that Python owns. register_event wraps a Python callable so that the channel calls it
 * with the event name and the payload as UTF-8 bytes. The module must be registered before the
 * interpreter starts. InitAndImportQuorvanIPC then imports it and turns an import failure into a
 * C++ exception carrying the Python error.
 */
#include <boost/python.hpp>

#include "AppHalvex/QuorvanIPCModule.h"

#include "AppHalvex/IPCChannelWrapper.h"
#include "AppHalvex/PythonRunner.h"
#include "quorvan/string/UnicodeConversion.h"

#include <string>

namespace bp = boost::python;

namespace {

// Called inside send or poll: the name as str, the payload as UTF-8 bytes.
// A raising callable throws error_already_set, which ends the dispatch.
void CallPythonEventHandler(const bp::object& callable, const TString& name,
                            const TString& payload) {
  const std::string utf8 = quorvan::string::to_utf8(payload.View());
  // bp::handle throws if the bytes object cannot be made, so the callable is never called with
  // null.
  bp::object bytes(bp::handle<>(PyBytes_FromStringAndSize(utf8.data(), utf8.size())));
  callable(name, bytes);
}

void RegisterEvent(NIPCChannelWrapper::IPCChannelWrapper& self, const TString& name,
                   bp::object callable) {
  // The lambda copies the callable and the name, so the Python object stays alive for as long as
  // the channel keeps this handler.
  self.register_event(name, [callable, name](const TString& payload) {
    CallPythonEventHandler(callable, name, payload);
  });
}

} // namespace

BOOST_PYTHON_MODULE(QuorvanIPC) {
  const boost::python::docstring_options noDocumentation(false, false, false);
  using NIPCChannelWrapper::IPCChannelWrapper;
  bp::class_<IPCChannelWrapper, boost::noncopyable>("IPCChannel", bp::no_init)
      .def("send", &IPCChannelWrapper::send)
      .def("register_event", &RegisterEvent)
      .def("unregister_event", &IPCChannelWrapper::unregister_event)
      .def("poll", &IPCChannelWrapper::poll);
  // manage_new_object makes the Python object own the returned channel and delete it when the
  // object is collected.
  bp::def("create_ipc_channel", &SCreateIpcChannel,
          bp::return_value_policy<bp::manage_new_object>());
}

bool SRegisterQuorvanIPCModule() {
  return SAppendBuiltinModule("QuorvanIPC", &PyInit_QuorvanIPC);
}

void InitAndImportQuorvanIPC() {
  bp::handle<> name(PyUnicode_FromString("QuorvanIPC"));
  PyObject* module = PyImport_Import(name.get());
  if (!module)
    bp::throw_error_already_set();
  Py_DECREF(module);
}
