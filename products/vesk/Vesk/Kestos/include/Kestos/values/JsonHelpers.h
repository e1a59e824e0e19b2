// NJson: a thin layer over RapidJSON's default Value and Document (UTF-8,
// memory-pool allocator). Writes a value as JSON text, pretty or compact;
// parses text into a document, reporting success as a flag; and reads the
// members of an object into the caller's variables through a table that
// maps member names to readers.
//
// Thread-safety: the functions keep no state. Documents, values, member
// tables and the targets of their mappings belong to the caller's thread.
#pragma once

#include "Kestos/object/TForgetable.h"
#include "Kestos/object/TRefPtr.h"
#include "Kestos/text/TString.h"

#include <rapidjson/document.h>

#include <map>
#include <string>
#include <vector>

namespace NJson {

// How one named member is read.
class TAbstractMapSpecMapping : public TForgetable {
public:
  // True when the value was read into the target.
  virtual bool Read(const rapidjson::Value& value) = 0;
};

// Member name (matched as ASCII) to the mapping that reads its value.
using TMapSpec = std::map<TString, TRefPtr<TAbstractMapSpecMapping>>;

// The value as UTF-8 JSON; pretty output indents by four blanks per level.
std::string SWriteToUtf8(const rapidjson::Value& value, bool pretty);
TString SWriteToString(const rapidjson::Value& value, bool pretty);

// Parses the text up to its first NUL. False on a syntax error (an empty
// text included); the document then carries the error code and offset.
// Nesting depth is bounded by memory only, not by the stack.
bool SParse(const std::string& text, rapidjson::Document& document);
// The text converted to UTF-8 first, unpaired surrogates as U+FFFD.
bool SParse(const TString& text, rapidjson::Document& document);

// Reads the object's members in document order through the table; names
// the table lacks are skipped, and so are table entries the object lacks.
// False at the first mapping that fails; earlier targets stay filled. A
// value that is not an object has no members to read: false.
bool SReadMembers(const rapidjson::Value& object, const TMapSpec& members);

// Member readers: false when the value has another JSON kind.
// A string, converted from UTF-8 (invalid bytes as U+FFFD).
bool SReadString(const rapidjson::Value& value, TString& target);
bool SReadBool(const rapidjson::Value& value, bool& target);
// An array; an element that is not a string gives an empty text.
bool SReadStringArray(const rapidjson::Value& value, std::vector<TString>& target);

} // namespace NJson

namespace NJsonImpl {

// Reads one member into *target with reader; the target must outlive the
// mapping's use.
template <typename T> class TMapSpecMapping : public NJson::TAbstractMapSpecMapping {
public:
  using TReader = bool (*)(const rapidjson::Value& value, T& target);

  TMapSpecMapping(T* target, TReader reader) noexcept : mTarget(target), mReader(reader) {}

  bool Read(const rapidjson::Value& value) override { return mReader(value, *mTarget); }

private:
  T* mTarget;
  TReader mReader;
};

} // namespace NJsonImpl
