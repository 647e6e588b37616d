#ifndef KORA_OUTPUTLINE_H
#define KORA_OUTPUTLINE_H

namespace KORA {

// A report that leaves its line open on standard output (the input
// language's reports have no line end) says so; a summary of repeated
// messages or the report of the error that stops the run ends that line
// first instead of running on after it.
void setOutputLineOpen(bool open);
void endOpenOutputLine();

}  // namespace KORA

#endif
