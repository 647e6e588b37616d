#include "DGParameters.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <istream>
#include <ostream>
#include <string>

#include "InputFile.h"
#include "ParameterValues.h"
#include "TextLines.h"

SimulationState::SimulationState()
    : t(0), X(0), Y(0), Z(0), Pressure(0), Density(0), VX(0), VY(0), VZ(0),
      Temperature(0), cputime(0), gain(1.0), resid(0), iter(0), region(0),
      started(0) {}

void SimulationState::write(std::ostream &os) const {
  os << resid << " " << iter << " " << t << " " << cputime << " " << gain << "\n";
}

void SimulationState::read(std::istream &is) {
  // Each value is stored only once it has been read, so a failed extraction
  // leaves that field and the following ones as they were.
  double d;
  int i;
  if (!(is >> d)) return;
  resid = d;
  if (!(is >> i)) return;
  iter = i;
  if (!(is >> d)) return;
  t = d;
  if (!(is >> d)) return;
  cputime = d;
  if (!(is >> d)) return;
  gain = d;
}

GeneralParameters::GeneralParameters()
    : meshBaseName(), meshFileName("__none"), modelFileName("__none"),
      chunkSpace("."), partition(true), mach(3.0), angle(0.0), prandtl(1.0),
      alpha(1.0), gamma(1.4), outputDt(0.1), reynolds(100), atwood(1.0 / 3.0),
      quorl(100), detector(0.0), error(0.025), gravity(0), numModes(1),
      problem(0), subProblem(1), limiter(0), errest(1), meshGiven(0),
      modelGiven(0), restart(0), order(1), axi(0) {}

std::string GeneralParameters::baseNameOf(const std::string &fileName) {
  if (fileName.size() <= 4) return std::string();
  return fileName.substr(0, fileName.size() - 4);
}

void GeneralParameters::setMeshFile(const std::string &fileName) {
  meshFileName = fileName;
  meshBaseName = baseNameOf(fileName);
  meshGiven = 1;
}

DGParameters::DGParameters() : debug(0), state(), general() {
  init(1.0, 2.0);
}

DGParameters::~DGParameters() = default;

void DGParameters::init(double minCellSize, double maxCellSize) {
  time.cflMax = 0.5;
  time.dtRef = 1000;
  time.tend = 100000;
  time.dt = 1000;
  time.recoverSamplingPeriod = 500;
  time.nbSub = 1;
  time.mode = 1;

  href.minCellSize = minCellSize;
  href.maxAspectRatio = 10.0;
  href.maxCellSize = maxCellSize;
  href.divFactor = 10.0;
  href.samplePeriod = 0.1;
  href.doWe = 0;
  href.maxLevelOfRefinement = 2;
  href.samplePeriodExportMesh = 1;
  href.nbDone = 0;
  href.conforming = 0;
  href.aniso = 0;
  href.lb = 1;

  pref.divFactor = -1.0;
  pref.samplePeriod = 10000;
  pref.doWe = 0;
  pref.maximumPolynomialOrder = 2;
  pref.nbDone = 0;

  state.t = 0;
}

namespace {

// A number of the dump in the stream's default form (six significant digits)
// when that reads back as the same number, else with as many digits as it
// takes: a ".dgrc" made from the dump gives the run the options gave.
std::string exactText(double v) {
  char text[40];
  for (int digits = 6; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, v);
    if (std::strtod(text, nullptr) == v) break;
  }
  return text;
}

}  // namespace

void DGParameters::write(std::ostream &os) const {
  os << "state.resid " << exactText(state.resid) << "\n";
  os << "time.recoverSamplingPeriod " << time.recoverSamplingPeriod << "\n";
  os << "time.cflMax " << exactText(time.cflMax) << "\n";
  os << "time.dtRef " << exactText(time.dtRef) << "\n";
  os << "time.dt " << exactText(time.dt) << "\n";
  os << "time.tend " << exactText(time.tend) << "\n";
  os << "time.mode " << time.mode << "\n";
  os << "state.t " << exactText(state.t) << "\n";
  os << "state.iter " << state.iter << "\n";
  os << "time.nbSub " << time.nbSub << "\n";
  os << "state.cputime " << exactText(state.cputime) << "\n";
  os << "href.doWe " << href.doWe << "\n";
  os << "href.lb " << href.lb << "\n";
  os << "pref.doWe " << pref.doWe << "\n";
  os << "href.maxLevelOfRefinement " << href.maxLevelOfRefinement << "\n";
  os << "pref.maximumPolynomialOrder " << pref.maximumPolynomialOrder << "\n";
  os << "href.minCellSize " << exactText(href.minCellSize) << "\n";
  os << "href.maxCellSize " << exactText(href.maxCellSize) << "\n";
  os << "href.divFactor " << exactText(href.divFactor) << "\n";
  os << "href.samplePeriod " << exactText(href.samplePeriod) << "\n";
  os << "href.samplePeriodExportMesh " << href.samplePeriodExportMesh << "\n";
  os << "href.nbDone " << href.nbDone << "\n";
  // The two p-refinement switches appear a second time in the dump.
  os << "pref.doWe " << pref.doWe << "\n";
  os << "pref.maximumPolynomialOrder " << pref.maximumPolynomialOrder << "\n";
  os << "pref.divFactor " << exactText(pref.divFactor) << "\n";
  os << "pref.samplePeriod " << exactText(pref.samplePeriod) << "\n";
  os << "pref.nbDone " << pref.nbDone << "\n";
  os << "general.order " << general.order << "\n";
  os << "debug " << debug << "\n";
}

namespace {

// Longest line of the defaults file; a longer one ends the reading.
constexpr std::size_t kMaxLineLength = 255;

// The next blank-separated word from p on (empty at the end); p moves past it.
std::string lowered(std::string s) {
  for (char &ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

std::string nextWord(const char *&p) {
  while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
  const char *w = p;
  while (*p && !std::isspace(static_cast<unsigned char>(*p))) ++p;
  return std::string(w, p);
}

}  // namespace

void DGParameters::read_partial(std::istream &is) {
  struct Key {
    const char *name;
    double *d;
    int *i;
  };
  const Key keys[] = {
      {"state.resid", &state.resid, nullptr},
      {"state.t", &state.t, nullptr},
      {"state.iter", nullptr, &state.iter},
      {"state.cputime", &state.cputime, nullptr},
      {"time.cflMax", &time.cflMax, nullptr},
      {"time.dtRef", &time.dtRef, nullptr},
      {"time.tend", &time.tend, nullptr},
      {"time.recoverSamplingPeriod", nullptr, &time.recoverSamplingPeriod},
      {"time.nbSub", nullptr, &time.nbSub},
      {"time.mode", nullptr, &time.mode},
      {"href.doWe", nullptr, &href.doWe},
      {"href.lb", nullptr, &href.lb},
      {"href.maxLevelOfRefinement", nullptr, &href.maxLevelOfRefinement},
      {"href.divFactor", &href.divFactor, nullptr},
      {"href.minCellSize", &href.minCellSize, nullptr},
      {"href.maxCellSize", &href.maxCellSize, nullptr},
      {"href.samplePeriod", &href.samplePeriod, nullptr},
      {"href.samplePeriodExportMesh", nullptr, &href.samplePeriodExportMesh},
      {"href.nbDone", nullptr, &href.nbDone},
      {"pref.doWe", nullptr, &pref.doWe},
      {"pref.maximumPolynomialOrder", nullptr, &pref.maximumPolynomialOrder},
      {"pref.nbDone", nullptr, &pref.nbDone},
      {"general.order", nullptr, &general.order},
      {"general.restart", nullptr, &general.restart},
      {"debug", nullptr, &debug},
  };

  // Keys that "-check" prints but that are not read back: a file made from
  // that dump holds them, and they are passed over without a word.
  const char *const dumpOnly[] = {"time.dt", "pref.divFactor", "pref.samplePeriod"};

  std::string line;
  int lineNumber = 0;
  while (readTextLine(is, line)) {
    // A NUL byte would end the line's text there without a word: the rest of
    // the line, or the whole of it, would set nothing. Text of keys has none;
    // a file saved as UTF-16 or filled with zeros by a crash does.
    if (line.find('\0') != std::string::npos)
      throw std::string(".dgrc line ") + std::to_string(lineNumber + 1) +
          " holds a NUL byte: not a text of keys and values (a file saved as UTF-16 is not "
          "one: save it as UTF-8 or ASCII)";
    if (line.size() > kMaxLineLength) {
      // The reading stops here: said, since the settings after a long line
      // (a long comment, say) would be left out without a word.
      std::cout << "Warning: .dgrc line " << lineNumber + 1 << " is longer than " << kMaxLineLength
                << " characters: it and the lines after it are not read\n";
      break;
    }
    // A UTF-8 byte-order mark that some editors put first is not text.
    if (++lineNumber == 1) dropByteOrderMark(line);
    if (!line.empty() && line[0] == '#') continue;

    const char *p = line.c_str();
    const std::string key = nextWord(p);
    if (key.empty()) continue;

    bool known = false;
    for (const char *d : dumpOnly) known = known || key == d;
    for (const Key &k : keys) {
      if (key != k.name) continue;
      known = true;
      if (k.i == &href.lb) std::cout << "load balancing\n";
      // The value is the next word; a key without one keeps its field, and
      // text after the value is ignored. A value that is not wholly a finite
      // number (or an integer in range, for an int key) is refused.
      const std::string value = nextWord(p);
      if (value.empty()) {
        std::cout << "Warning: .dgrc line " << lineNumber << ": " << key
                  << " has no value; it keeps its value\n";
        break;
      }
      const int before = k.i ? *k.i : 0;
      std::string refused =
          k.d ? readDoubleValue(value.c_str(), *k.d) : readIntValue(value.c_str(), *k.i);
      // Iterations count from 0: a negative count would average the
      // local-stepping gain over no iterations (0/0) in every report, and a
      // negative restart iteration names no recovery file a run writes.
      if (refused.empty() && (k.i == &state.iter || k.i == &general.restart) && *k.i < 0) {
        *k.i = before;
        refused = "an iteration number is 0 or more";
      }
      // The counts of adaptations made schedule the next one (at count times
      // the period): a negative count adapts at every step until it has
      // counted up.
      if (refused.empty() && (k.i == &href.nbDone || k.i == &pref.nbDone) && *k.i < 0) {
        *k.i = before;
        refused = "a count of adaptations is 0 or more";
      }
      // The adaptation switches: any value but 0 turned adaptation on, so a
      // -1 meant as "off" ran adapted without a word.
      if (refused.empty() && (k.i == &href.doWe || k.i == &pref.doWe) && *k.i != 0 && *k.i != 1) {
        *k.i = before;
        refused = "a switch is 0 (off) or 1 (on)";
      }
      if (!refused.empty())
        throw std::string(".dgrc: bad value '") + value + "' for " + key + ": " + refused;
      break;
    }
    // A key joined to its value by '=' or ':' (the form of other programs'
    // settings) set nothing, with a warning, and the run went on for the
    // default time: refused, as a value that is not a number is.
    if (!known) {
      const std::size_t join = key.find_first_of("=:");
      if (join != std::string::npos && join > 0) {
        const std::string bare = key.substr(0, join);
        for (const Key &k : keys) {
          if (bare != k.name) continue;
          std::string value = key.substr(join + 1);
          if (value.empty()) value = nextWord(p);
          if (value == "=" || value == ":") value = nextWord(p);
          throw std::string(".dgrc line ") + std::to_string(lineNumber) + ": '" + key + "' joins the key " +
              bare + " to its value with '" + key[join] + "': a line holds the key and its value " +
              "separated by a blank (" + bare + " " + (value.empty() ? "VALUE" : value) + ")";
        }
      }
    }
    // A misspelt key would leave its setting as it was without a word.
    if (!known) {
      std::string like;
      int best = 3;
      for (const Key &k : keys) {
        const int d = editDistance(lowered(key), lowered(k.name), 2);
        if (d < best) {
          best = d;
          like = k.name;
        }
      }
      std::cout << "Warning: .dgrc line " << lineNumber << ": '" << key << "' is not a setting; it is ignored"
                << (like.empty() ? std::string() : "; did you mean '" + like + "' ?") << "\n";
    }
  }
}

void DGParameters::write_state(std::ostream &os) const { state.write(os); }

void DGParameters::read_state(std::istream &is) { state.read(is); }
