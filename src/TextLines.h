#ifndef TEXT_LINES_H
#define TEXT_LINES_H

#include <istream>
#include <string>

// Lines of text files that editors on other systems wrote.

// The next line into line, without its end: a line feed, a carriage return
// and line feed, or a carriage return alone (the classic Mac form, whose file
// would otherwise read as one line). False at the end of the stream.
inline bool readTextLine(std::istream &is, std::string &line) {
  line.clear();
  bool any = false;
  for (char c; is.get(c);) {
    any = true;
    if (c == '\n') return true;
    if (c == '\r') {
      if (is.peek() == '\n') is.get(c);
      return true;
    }
    line.push_back(c);
  }
  return any;
}

// Removes the UTF-8 byte-order mark EF BB BF that some editors put before the
// first line: it is not text.
inline void dropByteOrderMark(std::string &firstLine) {
  if (firstLine.compare(0, 3, "\xEF\xBB\xBF") == 0) firstLine.erase(0, 3);
}

#endif
