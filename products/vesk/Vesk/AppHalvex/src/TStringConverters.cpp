/*
 * Registers boost.python converters between Python objects and the project's text and byte types.
 * A TString goes to Python as a str, decoded from its UTF-16 units. From Python, a str becomes a
 * TString or a std::u16string through its UTF-16LE encoding. A bytes object becomes either a
 * TString read as ANSI text or a TArray<unsigned char> copy. Each from-Python converter pairs a
 * check (IsStr or IsBytes) with a function that builds the value in boost.python's rvalue storage
 * and marks it convertible. RegisterTStringConverters must run before any of these types crosses
 * the boundary.
 */
#include <boost/python.hpp>

#include "AppHalvex/TStringConverters.h"

#include "Kestos/text/TString.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace bp = boost::python;

namespace {

struct TStringToPython {
  static PyObject* convert(const TString& text) {
    int byteOrder = -1; // little-endian, as char16_t is here
    // The length counts 2-byte units, so "ab" passes 4 bytes. surrogatepass lets lone surrogates
    // through instead of failing.
    return PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(text.GetBuffer()),
                                 static_cast<Py_ssize_t>(text.GetLength()) * 2, "surrogatepass",
                                 &byteOrder);
  }
  // Tells boost.python which Python type this converter produces.
  static const PyTypeObject* get_pytype() { return &PyUnicode_Type; }
};

// The UTF-16 units of a str up to its first NUL; throws the Python error.
std::u16string UnitsOfStr(PyObject* object) {
  // surrogatepass keeps lone surrogates as their units. The handle throws the pending Python error
  // if encoding fails.
  bp::handle<> bytes(PyUnicode_AsEncodedString(object, "utf-16-le", "surrogatepass"));
  const char* data = PyBytes_AS_STRING(bytes.get());
  // For example, "hé" encodes to 4 bytes, which gives 2 units.
  const std::size_t units = static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.get())) / 2;
  std::u16string text(units, u'\0');
  std::memcpy(text.data(), data, units * 2);
  // The text ends at the first embedded NUL: "a\0b" yields "a".
  const std::size_t nul = text.find(u'\0');
  if (nul != std::u16string::npos)
    text.resize(nul);
  return text;
}

// Casts the stage-1 data to the block boost.python sets aside for a T; the built value lives
// there.
template <class T> void* StorageOf(bp::converter::rvalue_from_python_stage1_data* data) {
  return reinterpret_cast<bp::converter::rvalue_from_python_storage<T>*>(data)->storage.bytes;
}

// Stage-1 checks: each returns the object when it can be converted, or null so that other
// converters are tried.
void* IsStr(PyObject* object) {
  return PyUnicode_Check(object) ? object : nullptr;
}
void* IsBytes(PyObject* object) {
  return PyBytes_Check(object) ? object : nullptr;
}

void TStringFromStr(PyObject* object, bp::converter::rvalue_from_python_stage1_data* data) {
  const std::u16string units = UnitsOfStr(object);
  void* storage = StorageOf<TString>(data);
  new (storage) TString(std::u16string_view(units));
  data->convertible = storage;
}

void TStringFromBytes(PyObject* object, bp::converter::rvalue_from_python_stage1_data* data) {
  // The bytes are read up to the first zero byte, so b"ab\0cd" gives "ab".
  const char* bytes = PyBytes_AS_STRING(object);
  void* storage = StorageOf<TString>(data);
  new (storage) TString(TString::FromAnsi(bytes, std::strlen(bytes)));
  data->convertible = storage;
}

void ByteArrayFromBytes(PyObject* object, bp::converter::rvalue_from_python_stage1_data* data) {
  Py_buffer view;
  if (PyObject_GetBuffer(object, &view, PyBUF_SIMPLE) != 0)
    bp::throw_error_already_set();
  // TArray takes an int length, so a buffer longer than INT32_MAX raises OverflowError, and the
  // view is released first.
  if (view.len > std::numeric_limits<std::int32_t>::max()) {
    PyBuffer_Release(&view);
    PyErr_SetString(PyExc_OverflowError, "buffer too large");
    bp::throw_error_already_set();
  }
  TArray<unsigned char> bytes(static_cast<int>(view.len));
  // An empty buffer leaves the array empty and copies nothing.
  if (view.len > 0)
    std::memcpy(bytes.MakeUnique(), view.buf, static_cast<std::size_t>(view.len));
  // The view can be released here because the array already holds its own copy.
  PyBuffer_Release(&view);
  void* storage = StorageOf<TArray<unsigned char>>(data);
  new (storage) TArray<unsigned char>(std::move(bytes));
  data->convertible = storage;
}

void U16StringFromStr(PyObject* object, bp::converter::rvalue_from_python_stage1_data* data) {
  std::u16string units = UnitsOfStr(object);
  void* storage = StorageOf<std::u16string>(data);
  new (storage) std::u16string(std::move(units));
  data->convertible = storage;
}

} // namespace

void RegisterTStringConverters() {
  // true means boost.python gets the Python type of returned TStrings from get_pytype.
  bp::to_python_converter<TString, TStringToPython, true>();
  // Two from-Python routes to TString: the str route is registered before the bytes route.
  bp::converter::registry::push_back(&IsStr, &TStringFromStr, bp::type_id<TString>(),
                                     &bp::converter::wrap_pytype<&PyUnicode_Type>::get_pytype);
  bp::converter::registry::push_back(&IsBytes, &TStringFromBytes, bp::type_id<TString>(),
                                     &bp::converter::wrap_pytype<&PyBytes_Type>::get_pytype);
  bp::converter::registry::push_back(&IsBytes, &ByteArrayFromBytes,
                                     bp::type_id<TArray<unsigned char>>(),
                                     &bp::converter::wrap_pytype<&PyBytes_Type>::get_pytype);
  bp::converter::registry::push_back(&IsStr, &U16StringFromStr, bp::type_id<std::u16string>(),
                                     &bp::converter::wrap_pytype<&PyUnicode_Type>::get_pytype);
}
