// The end of the processor-feature check, apart so that tests can see it.
#pragma once

// Shows "CPU unsupported" (on standard error) and ends with exit code 1.
[[noreturn]] void SRefuseUnsupportedCpu();
