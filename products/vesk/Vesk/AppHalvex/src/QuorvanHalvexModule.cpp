/*
 * Defines the built-in Python module QuorvanHalvex with two host queries: whether any non-loopback
 * interface with an address is up and running, and whether this process is orphaned.
 * SRegisterQuorvanHalvexModule must run before the interpreter starts so that the built-in entry
 * exists. initQuorvanHalvex then imports the module and prints any Python error instead of raising
 * it.
 */
#include <boost/python.hpp>

#include "AppHalvex/QuorvanHalvexModule.h"

#include "AppHalvex/PythonRunner.h"
#include "Kestos/process/ProcessSnapshot.h"

#include <ifaddrs.h>
#include <net/if.h>

namespace {

constexpr char16_t kIndexProcessName[] = u"Quorvan Index.exe";

} // namespace

bool HasInternetConnection() {
  ifaddrs* interfaces = nullptr;
  // If the interface list cannot be read, the answer is no connection.
  if (getifaddrs(&interfaces) != 0)
    return false;
  bool connected = false;
  // Stops at the first interface that counts. Interfaces without an address, or that are down, not
  // running or loopback, never count.
  for (const ifaddrs* entry = interfaces; entry && !connected; entry = entry->ifa_next) {
    const unsigned flags = entry->ifa_flags;
    connected = entry->ifa_addr != nullptr && (flags & IFF_UP) && (flags & IFF_RUNNING) &&
                !(flags & IFF_LOOPBACK);
  }
  freeifaddrs(interfaces);
  return connected;
}

bool IsCurrentProcessOrphan() {
  if (!SIsParentProcessGone())
    return false;
  const auto indexers = SGetProcessIdsByName(kIndexProcessName);
  // A failed process lookup (empty optional) counts the same as finding no indexer.
  return !indexers || indexers->empty();
}

BOOST_PYTHON_MODULE(QuorvanHalvex) {
  const boost::python::docstring_options noDocumentation(false, false, false);
  boost::python::def("HasInternetConnection", &HasInternetConnection);
  boost::python::def("IsCurrentProcessOrphan", &IsCurrentProcessOrphan);
}

bool SRegisterQuorvanHalvexModule() {
  return SAppendBuiltinModule("QuorvanHalvex", &PyInit_QuorvanHalvex);
}

void initQuorvanHalvex() {
  PyObject* module = PyImport_ImportModule("QuorvanHalvex");
  if (!module) {
    PyErr_Print();
    return;
  }
  Py_DECREF(module);
}
