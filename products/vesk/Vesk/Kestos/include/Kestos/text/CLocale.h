// Formatting and comparing text with the "C" locale whatever locale the
// process runs in: a decimal point '.', no digit grouping, ASCII case
// folding. The locale object is made on first use and kept for the process.
//
// Thread-safety: any thread; the locale is created thread-safely and only
// read afterwards.
#pragma once

#include <cstddef>

#include <locale.h>

// The process's "C" locale object.
locale_t SCLocale();

// snprintf with the "C" locale: the result as snprintf gives it.
[[gnu::format(printf, 3, 4)]] int SPrintfCLocale(char* buffer, std::size_t size, const char* format,
                                                 ...);

// Case-insensitive comparison in the "C" locale: negative, 0 or positive.
int SCompareNoCaseC(const char* a, const char* b);
