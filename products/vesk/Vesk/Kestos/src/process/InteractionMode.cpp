/*
 * Keeps process-wide batch and message modes in plain statics, set and read through free functions
 * without locking; both start off, with message mode 0.
 */
#include "Kestos/process/InteractionMode.h"

namespace {
bool sBatchMode = false;
std::int32_t sMessageMode = 0;
[[maybe_unused]] bool sMessageModeChosen = false;
} // namespace

void SSetBatchMode(bool on) {
  sBatchMode = on;
}

bool SIsBatchMode() {
  return sBatchMode;
}

std::int32_t SGetMessageMode() {
  return sMessageMode;
}

void SResetMessageMode() {
  sMessageMode = 0;
  sMessageModeChosen = true;
}

void SSetMessageMode(std::int32_t mode) {
  sMessageMode = mode;
  sMessageModeChosen = true;
}
