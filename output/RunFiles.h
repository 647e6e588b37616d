#ifndef DG_RUNFILES_H
#define DG_RUNFILES_H

// The files a run reads or writes itself (its mesh, its parameter file, its
// log, ...), which no sensor may write over: a parameter file names its
// sensors freely, and one named as the mesh would replace the mesh with its
// samples.

#include <list>
#include <string>
#include <vector>

class DGSensor;

// `path`, or, when `numbered`, every path made of `path`, a number and
// `suffix` ("out/dg-recov-", 500, ".dat"). `words` tell it in a message.
struct RunFile {
  std::string path;
  std::string suffix;
  bool numbered = false;
  std::string words;
};

// Refuses (thrown as a text naming both) a sensor that would write over one
// of the files. Paths are compared in every spelling ("a.msh", "./a.msh",
// "d/../a.msh"), and two names of one regular file (a link) are one file.
void refuseSensorsWritingOver(const std::list<DGSensor *> &sensors, const std::vector<RunFile> &files);

#endif
