/*
 * Supplies one process-wide C locale and uses it for printf-style formatting and case-insensitive
 * comparison, so results don't depend on the user's locale.
 */
#include "Kestos/text/CLocale.h"

#include <strings.h>
#include <cstdarg>
#include <cstdio>

locale_t SCLocale() {
  // Never freed: formatting may still run while static objects are destroyed.
  static const locale_t sLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
  return sLocale;
}

int SPrintfCLocale(char* buffer, std::size_t size, const char* format, ...) {
  // Switches only this thread's locale and restores the previous one afterwards.
  const locale_t previous = uselocale(SCLocale());
  va_list arguments;
  va_start(arguments, format);
  const int result = std::vsnprintf(buffer, size, format, arguments);
  va_end(arguments);
  uselocale(previous);
  return result;
}

int SCompareNoCaseC(const char* a, const char* b) {
  return strcasecmp_l(a, b, SCLocale());
}
