/*
 * Tracks whether standard output was left mid-line, so a later message can end that line first.
 */
#include "OutputLine.h"

#include <cstdio>

namespace KORA {

namespace {
bool outputLineOpen = false;
}  // namespace

void setOutputLineOpen(bool open) { outputLineOpen = open; }

void endOpenOutputLine() {
  if (!outputLineOpen) return;
  outputLineOpen = false;
  std::fputc('\n', stdout);
}

}  // namespace KORA
