/*
 * Support code for end-to-end tests that run commands in a throwaway folder and read back what
 * they leave there. ScratchDir creates a unique folder with mkdtemp and deletes it, with
 * everything in it, when destroyed. runIn builds a single shell line that changes into the folder,
 * sends the command's output and errors to two files inside it, then reads and deletes those
 * files. runProgram and makeMesh use the same approach with DG_PROGRAM and DG_MESHGEN. The
 * remaining helpers parse output text: relabelling msh1 elements, number rows, list-view elements,
 * progress lines, and recovery files with the processor time masked.
 */
#include "e2e_support.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <iterator>
#include <sstream>

namespace e2e {

namespace fs = std::filesystem;

// mkdtemp fills in the trailing XXXXXX in place in the buffer, so afterwards the pattern string
// holds the created folder's name; if it fails, the constructor throws.
ScratchDir::ScratchDir() {
  std::string pattern = (fs::temp_directory_path() / "dg-e2e-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a scratch folder");
  dir = pattern;
}

ScratchDir::~ScratchDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(dir, ec);
}

Result runIn(const std::string &cwd, const std::string &command, const std::string &input) {
  const std::string out = cwd + "/.stdout", err = cwd + "/.stderr";
  // The output and error files sit in cwd itself, and an empty input reads /dev/null, so the
  // command never waits on the test's own standard input.
  const std::string full = "cd '" + cwd + "' && " + command + " > '" + out + "' 2> '" + err +
                           "' < '" + (input.empty() ? std::string("/dev/null") : input) + "'";
  const int raw = std::system(full.c_str());
  Result r;
  // The status stays -1 if system() cannot run the shell or the shell itself did not exit
  // normally.
  if (raw != -1 && WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
  r.out = readFile(out);
  r.err = readFile(err);
  // Deleting the capture files keeps them out of any later look at the folder's contents.
  std::remove(out.c_str());
  std::remove(err.c_str());
  return r;
}

Result runProgram(const std::string &cwd, const std::string &args, const std::string &input) {
  return runIn(cwd, std::string("'") + DG_PROGRAM + "' " + args, input);
}

void makeMesh(const std::string &path, const std::string &kind, int nx, int ny, double x0,
              double x1, double y0, double y1) {
  std::ostringstream cmd;
  // Seventeen significant digits let each double reach the generator unchanged through its text
  // form.
  cmd.precision(17);
  cmd << "'" << DG_MESHGEN << "' " << kind << " " << nx << " " << ny << " " << x0 << " " << x1
      << " " << y0 << " " << y1 << " '" << path << "'";
  const int raw = std::system(cmd.str().c_str());
  // ASSERT_TRUE in a void helper returns only from makeMesh, so the calling test keeps running
  // after a failure here.
  ASSERT_TRUE(raw != -1 && WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << cmd.str();
}

void makeMesh(const std::string &path, const std::string &kind, int nx, int ny, double x0,
              double x1, double y0, double y1, const int (&tags)[5]) {
  std::ostringstream cmd;
  cmd.precision(17);
  cmd << "'" << DG_MESHGEN << "' " << kind << " " << nx << " " << ny << " " << x0 << " " << x1
      << " " << y0 << " " << y1 << " '" << path << "'";
  for (int t : tags) cmd << " " << t;
  const int raw = std::system(cmd.str().c_str());
  ASSERT_TRUE(raw != -1 && WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << cmd.str();
}

std::string withSecondRegion(const std::string &mesh, double x, int region) {
  std::istringstream in(mesh);
  std::ostringstream out;
  std::map<long, double> xOf;
  std::string line;
  bool nodes = false, inElements = false;
  int top = 0;  // 2 or 3: the dimension of the elements
  std::vector<std::string> text;
  while (std::getline(in, line)) text.push_back(line);
  // Record: number, type, physical, elementary, vertex count, vertices.
  auto dimOf = [](long type) { return type == 2 || type == 3 ? 2 : type == 4 || type == 5 ? 3 : 0; };
  // The first pass finds the highest element dimension listed after $ELM. For example, lines (type
  // 1) plus triangles (type 2) give top = 2, so boundary lines are never relabelled.
  for (const std::string &l : text) {
    std::istringstream f(l);
    std::vector<long> v;
    for (long k; f >> k;) v.push_back(k);
    if (l.rfind("$ELM", 0) == 0) inElements = true;
    if (inElements && v.size() > 5) top = std::max(top, dimOf(v[1]));
  }
  for (const std::string &l : text) {
    if (l.rfind("$", 0) == 0) {
      // Any line starting with $ ends the current section; only $NOD/$NOE start node reading and
      // only $ELM starts element reading.
      nodes = l == "$NOD" || l == "$NOE";
      inElements = l == "$ELM";
      out << l << "\n";
      continue;
    }
    std::istringstream f(l);
    if (nodes) {
      long id;
      double px;
      // A node record is read as id, then x; its y and z are not needed.
      if (f >> id >> px) xOf[id] = px;
    }
    std::vector<long> v;
    for (long k; f >> k;) v.push_back(k);
    if (inElements && v.size() > 5 && dimOf(v[1]) == top && top > 0) {
      double centre = 0;
      const long n = v[4];
      // The centre is the mean vertex x. For example, vertices at x = 0.4, 0.6 and 0.8 give 0.6,
      // which moves the element when x = 0.5.
      for (long k = 0; k < n; ++k) centre += xOf[v[5 + k]] / n;
      if (centre > x) {
        // The physical and elementary tags both become region, and the record is written back with
        // single spaces.
        v[2] = v[3] = region;
        for (std::size_t k = 0; k < v.size(); ++k) out << (k ? " " : "") << v[k];
        out << "\n";
        continue;
      }
    }
    out << l << "\n";
  }
  return out.str();
}

std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

bool exists(const std::string &path) { return fs::exists(path); }

std::vector<std::string> lines(const std::string &text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) v.push_back(l);
  return v;
}

std::vector<std::string> words(const std::string &line) {
  std::vector<std::string> v;
  std::istringstream in(line);
  std::string w;
  while (in >> w) v.push_back(w);
  return v;
}

std::vector<std::vector<double>> numberRows(const std::string &text) {
  std::vector<std::vector<double>> rows;
  for (const std::string &line : lines(text)) {
    // Only lines whose first character is a digit count, so a row starting with '-' or a space is
    // skipped.
    if (line.empty() || line[0] < '0' || line[0] > '9') continue;
    std::vector<double> row;
    for (const std::string &w : words(line)) row.push_back(std::atof(w.c_str()));
    rows.push_back(row);
  }
  return rows;
}

std::vector<ViewElement> viewElements(const std::string &text) {
  std::vector<ViewElement> out;
  for (const std::string &line : lines(text)) {
    // The first (, ), { and } on the line mark the parts; a line missing any of them, or with them
    // out of order, is skipped.
    const std::size_t open = line.find('('), close = line.find(')');
    const std::size_t lb = line.find('{'), rb = line.find('}');
    if (open == std::string::npos || close == std::string::npos || lb == std::string::npos ||
        rb == std::string::npos || close < open || rb < lb)
      continue;
    ViewElement e;
    auto numbers = [](std::string part, std::vector<double> &to) {
      for (char &ch : part)
        if (ch == ',') ch = ' ';
      for (const std::string &w : words(part)) to.push_back(std::stod(w));
    };
    numbers(line.substr(open + 1, close - open - 1), e.xyz);
    numbers(line.substr(lb + 1, rb - lb - 1), e.values);
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<std::string> progressLines(const std::string &out) {
  std::vector<std::string> v;
  for (const std::string &l : lines(out)) {
    const std::vector<std::string> w = words(l);
    if (w.size() > 3 && w[1] == "iter" && w[3] == "dt") v.push_back(l);
  }
  return v;
}

std::string withoutCpuTime(const std::string &file) {
  std::vector<std::string> l = lines(file);
  if (l.empty()) return file;
  std::vector<std::string> w = words(l.back());
  // The fourth word is replaced only when the last line has exactly five words. That line is
  // rebuilt with a trailing space and no newline, so both sides of a comparison must pass through
  // this function.
  if (w.size() == 5) w[3] = "cpu";
  std::string out;
  for (std::size_t i = 0; i + 1 < l.size(); ++i) out += l[i] + "\n";
  for (const std::string &x : w) out += x + " ";
  return out;
}

std::size_t find(const std::string &text, const std::string &needle, std::size_t from) {
  // A from of npos becomes text.size(), so chained searches stay at npos once one needle is
  // missing.
  return text.find(needle, from == std::string::npos ? text.size() : from);
}

int expectSameCheckpoints(const ScratchDir &full, const ScratchDir &again, int first, int period) {
  int compared = 0;
  // The loop stops at the first number missing from full. For example, first 10 and period 10 with
  // files 10 and 20 compares two files and stops at 30.
  for (int n = first; exists(full / ("dg-recov-" + std::to_string(n) + ".dat")); n += period) {
    const std::string name = "dg-recov-" + std::to_string(n) + ".dat";
    EXPECT_TRUE(exists(again / name)) << name;
    // Stopping here avoids reading a file that is absent; compared counts only the pairs actually
    // checked.
    if (!exists(again / name)) break;
    EXPECT_EQ(withoutCpuTime(readFile(again / name)), withoutCpuTime(readFile(full / name))) << name;
    ++compared;
  }
  return compared;
}

}  // namespace e2e
