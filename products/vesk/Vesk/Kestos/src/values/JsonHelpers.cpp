// JSON text in and out through RapidJSON, and member tables.
#include "Kestos/values/JsonHelpers.h"

#include "quorvan/string/UnicodeConversion.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstring>

namespace {

template <typename TWriter> std::string SWrite(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  TWriter writer(buffer);
  value.Accept(writer);
  return std::string(buffer.GetString());
}

TString SStringOf(const rapidjson::Value& value) {
  return TString::FromUtf8(value.GetString(), value.GetStringLength());
}

} // namespace

std::string NJson::SWriteToUtf8(const rapidjson::Value& value, bool pretty) {
  // PrettyWriter's default indent is four blanks.
  if (pretty)
    return SWrite<rapidjson::PrettyWriter<rapidjson::StringBuffer>>(value);
  return SWrite<rapidjson::Writer<rapidjson::StringBuffer>>(value);
}

TString NJson::SWriteToString(const rapidjson::Value& value, bool pretty) {
  return TString::FromUtf8(SWriteToUtf8(value, pretty));
}

bool NJson::SParse(const std::string& text, rapidjson::Document& document) {
  // The iterative parser gives the recursive one's results, but a deeply
  // nested text cannot overflow the stack.
  document.Parse<rapidjson::kParseIterativeFlag>(text.c_str());
  return !document.HasParseError();
}

bool NJson::SParse(const TString& text, rapidjson::Document& document) {
  return SParse(quorvan::string::to_utf8(text.View()), document);
}

bool NJson::SReadMembers(const rapidjson::Value& object, const TMapSpec& members) {
  // RapidJSON has no members to walk for other kinds (its access would be
  // undefined), so such a value cannot be read as an object.
  if (!object.IsObject())
    return false;
  for (auto member = object.MemberBegin(); member != object.MemberEnd(); ++member) {
    const char* name = member->name.GetString();
    // A name with "\u0000" inside would match its first part only.
    if (std::strlen(name) != member->name.GetStringLength())
      continue;
    // Each byte widened: a name with a byte above 127 never matches.
    auto mapping = members.find(TString(name));
    if (mapping != members.end() && !mapping->second->Read(member->value))
      return false;
  }
  return true;
}

bool NJson::SReadString(const rapidjson::Value& value, TString& target) {
  if (!value.IsString())
    return false;
  target = SStringOf(value);
  return true;
}

bool NJson::SReadBool(const rapidjson::Value& value, bool& target) {
  if (!value.IsBool())
    return false;
  target = value.GetBool();
  return true;
}

bool NJson::SReadStringArray(const rapidjson::Value& value, std::vector<TString>& target) {
  if (!value.IsArray())
    return false;
  std::vector<TString> texts;
  texts.reserve(value.Size());
  for (const rapidjson::Value& element : value.GetArray())
    texts.push_back(element.IsString() ? SStringOf(element) : TString());
  target = std::move(texts);
  return true;
}
