/*
 * Placeholder texts, each enclosed in doubled percent signs.
 */
#include "Kestos/text/TextConstants.h"

const TString kUserNamePlaceholder("%%USERNAME%%");
const TString kBuiltInPlaceholder("%%BUILTIN%%");
