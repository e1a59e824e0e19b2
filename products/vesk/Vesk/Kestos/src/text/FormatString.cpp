/*
 * Builds texts from a format holding $1 to $9 placeholders and $$ for a literal dollar. The format
 * is the first entry of mTexts, and << appends arguments after it. Parse records each
 * placeholder's offset and index once. SFormat then copies the text between placeholders and
 * substitutes the arguments.
 */
#include "Kestos/text/FormatString.h"

#include "quorvan/logging/LineFactory.h"

#include <algorithm>
#include <string>

TFormatString::TFormatString(const TString& format) : mTexts{format} {
  Parse();
}

TFormatString::TFormatString(const char* format) : mTexts{TString(format)} {
  Parse();
}

TFormatString& TFormatString::operator<<(const TString& argument) {
  mTexts.push_back(argument);
  return *this;
}

TFormatString& TFormatString::operator<<(const char* argument) {
  mTexts.emplace_back(argument);
  return *this;
}

TFormatString& TFormatString::operator<<(int argument) {
  mTexts.push_back(TString::FromInt(argument));
  return *this;
}

void TFormatString::Parse() {
  std::u16string_view format = GetFormat().View();
  bool afterDollar = false;
  for (std::size_t i = 0; i < format.size(); ++i) {
    char16_t unit = format[i];
    if (!afterDollar) {
      // A $ followed by anything but $ or 1–9 stays as text, e.g. $0 or $a, and so does a final $.
      afterDollar = unit == u'$';
      continue;
    }
    afterDollar = false;
    auto offset = static_cast<std::int32_t>(i - 1);
    if (unit == u'$') {
      mPlaceholders.push_back({offset, -1});
    } else if (unit >= u'1' && unit <= u'9') {
      std::int32_t index = unit - u'0';
      mPlaceholders.push_back({offset, index});
      mHighestIndex = std::max(mHighestIndex, index);
    }
  }
}

namespace {

void ReportArgumentMismatch(const TFormatString& format) {
  TString text =
      SFormat(TFormatString("SFormat(): FormatString='$1', NumArguments=$2, "
                            "NumPlaceholders=$3")
              << format.GetFormat() << format.GetArgumentCount() << format.GetHighestIndex());
  quorvan::logging::openDefaultLine(quorvan::logging::Level::debug) << text;
}

} // namespace

TString SFormat(const TFormatString& format) {
  const int argumentCount = format.GetArgumentCount();
  // A mismatch is only logged at debug level; formatting goes on.
  if (argumentCount != format.GetHighestIndex())
    ReportArgumentMismatch(format);

  std::u16string_view text = format.GetFormat().View();
  std::u16string result;
  result.reserve(text.size());
  std::size_t pos = 0;
  for (const TFormatString::TPlaceholder& placeholder : format.GetPlaceholders()) {
    auto offset = static_cast<std::size_t>(placeholder.mOffset);
    result.append(text.substr(pos, offset - pos));
    if (placeholder.mIndex < 0) {
      result.push_back(u'$');
    } else if (placeholder.mIndex <= argumentCount) {
      result.append(format.GetArgument(placeholder.mIndex).View());
    } else {
      // An index past the arguments stays as written, e.g. $3 with two arguments remains $3.
      result.push_back(u'$');
      result.push_back(static_cast<char16_t>(u'0' + placeholder.mIndex));
    }
    // Each placeholder spans two units, so copying resumes right after it.
    pos = offset + 2;
  }
  result.append(text.substr(pos));
  // Like every built text, the result ends at its first NUL.
  return TString(std::u16string_view(result));
}
