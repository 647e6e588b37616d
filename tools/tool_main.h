// The entry of the mesh tools: runs the tool and turns every error the
// libraries throw into a message on standard error and status 1.
#ifndef TOOLS_TOOL_MAIN_H
#define TOOLS_TOOL_MAIN_H

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#include "mException.h"

inline int guardedMain(const char* name, int (*run)(int, char**), int argc, char** argv) {
  using KORA::mException;
  // The library's text says what went wrong (a file that cannot be opened,
  // a layout that is not read): it follows the place.
  const auto report = [name](const mException& e) {
    std::cerr << name << ": mesh library error (" << e.getFile() << ":" << e.getLine() << ")";
    if (!e.getText().empty()) std::cerr << ": " << e.getText();
    std::cerr << '\n';
  };
  try {
    const int status = run(argc, argv);
    // The printed measures are the tool's result: lost ones (a full disk
    // under a redirection) make it fail.
    std::cout.flush();
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int error = errno;
    if (status == 0 && (!flushed || std::ferror(stdout) || !std::cout)) {
      std::cerr << name << ": cannot write the standard output: "
                << (error != 0 ? std::strerror(error) : "write error") << '\n';
      return 1;
    }
    return status;
  } catch (mException* e) {
    report(*e);
    delete e;
  } catch (const mException& e) {
    report(e);
  } catch (int code) {
    std::cerr << name << ": unsupported mesh operation (" << code << ")\n";
  } catch (const std::string& s) {
    std::cerr << name << ": " << s << '\n';
  } catch (const std::exception& e) {
    std::cerr << name << ": " << e.what() << '\n';
  }
  return 1;
}

#endif
