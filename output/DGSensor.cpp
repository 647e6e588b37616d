#include "DGSensor.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ConservationLaw.h"
#include "DGAnalysis.h"
#include "DGBoundaryCell.h"
#include "DGAnalysisPasses.h"
#include "DGCell.h"
#include "DGErrorEstimator.h"
#include "DGGmshSensor.h"
#include "DGParameters.h"
#include "EnsightSensor.h"
#include "Expression.h"
#include "GlobalParamManager.h"
#include "Value.h"
#include "InputSensors.h"
#include "OutputLine.h"
#include "ProbeSupport.h"
#include "RunFiles.h"
#include "mElementKeys.h"
#include "mMesh.h"

using KORA::mEntity;
using KORA::mMesh;

namespace {

GlobalParamManager *context() { return GlobalParamManager::Instance(); }

// Whatever links the sensors (the analysis driving them pulls this file in)
// lets the input language's "Sensor" blocks create them.
const bool inputSensorsInstalled = (installInputSensors(), true);

// The first sensor file that failed since the last report, and its cause.
struct OutputFailure {
  bool pending = false;
  std::string text;
};
OutputFailure &outputFailure() {
  static OutputFailure failure;
  return failure;
}

}  // namespace

namespace {
unsigned long sensorTurn = 0;
}  // namespace

unsigned long probe::currentTurn() { return sensorTurn; }
void probe::nextTurn() { ++sensorTurn; }

void probe::recordFailure(const std::string &name, int error) {
  OutputFailure &f = outputFailure();
  if (f.pending) return;
  f.pending = true;
  f.text = "cannot write the output file " + name + ": " +
           (error != 0 ? std::strerror(error) : "write failed");
}

void probe::File::close() noexcept {
  if (!f) return;
  bool failed = std::ferror(f) != 0;
  int error = failed ? errno : 0;
  if (std::fclose(f) != 0) {
    failed = true;
    error = errno;
  }
  f = nullptr;
  // A record that could not be written whole goes: the file is cut back to
  // its length before it (a file made anew is removed). So does a record
  // that holds a value a function of the parameter file could not give: the
  // run stops on it, and the file keeps the samples before.
  if ((failed || (appends && Value_FailurePending())) && pending) pending->revert();
  pending.reset();
  if (failed) {
    try {
      recordFailure(name, error);
    } catch (...) {
      // Out of memory for the text: nothing more can be told.
    }
  }
}

namespace {
// The sensor files this process made before its run began (the sensors of
// a parameter file are made while it is read, those of a problem with its
// set-up), and whether it has begun.
struct FilesBeforeTheRun {
  bool begun = false;
  bool replaceWhenBegun = false;
  std::vector<std::string> made;
  // A file that was there is made anew beside it, under a temporary name,
  // and takes its place when the run begins: a run refused before then
  // leaves it as it was. (Held for an interruption until then.) For a link,
  // "there" is the file it leads to: the link stays.
  struct Replacement {
    std::string tmp, name;
    std::unique_ptr<interrupt::PendingFile> hold;
  };
  std::vector<Replacement> replaced;
};
FilesBeforeTheRun &filesBeforeTheRun() {
  static FilesBeforeTheRun files;
  return files;
}
}  // namespace

namespace {
// The appended files a restart continues, and the lengths they are cut back
// to when the run's sensors first write.
struct ContinuedFiles {
  std::vector<std::string> kept;
  std::vector<std::pair<std::string, long long>> cuts;
};
ContinuedFiles &continuedFiles() {
  static ContinuedFiles files;
  return files;
}

// The regular file a name stands for: the name itself, or the file a link
// under it leads to (that file is the one replaced: the link stays). Empty
// when there is none (no file, a folder, a device).
std::string fileThere(const std::string &name) {
  struct stat st {};
  if (::lstat(name.c_str(), &st) != 0) return std::string();
  if (S_ISREG(st.st_mode)) return name;
  if (!S_ISLNK(st.st_mode)) return std::string();
  char *resolved = ::realpath(name.c_str(), nullptr);
  if (!resolved) return std::string();
  std::string target(resolved);
  std::free(resolved);
  if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::string();
  return target;
}

bool isKept(const std::string &name) {
  for (const std::string &k : continuedFiles().kept)
    if (k == name) return true;
  return false;
}
}  // namespace

probe::File probe::open(const std::string &name, const char *mode) {
  // A restart keeps the file of a sensor it continues: its constructor
  // neither empties it nor writes its header again.
  if (mode && mode[0] == 'w' && isKept(name) && ::access(name.c_str(), F_OK) == 0) return File();
  FilesBeforeTheRun &before = filesBeforeTheRun();
  const std::string there =
      before.replaceWhenBegun && !before.begun && mode && mode[0] == 'w' ? fileThere(name) : std::string();
  if (!there.empty()) {
    // A name of this process's own: a second run started beside one that
    // has not begun yet, and refused, leaves that run's file alone.
    const std::string tmp = there + "." + std::to_string(::getpid()) + ".tmp";
    auto hold = std::make_unique<interrupt::PendingFile>(tmp, interrupt::PendingFile::Whole);
    std::FILE *f = std::fopen(tmp.c_str(), mode);
    if (!f) {
      recordFailure(tmp, errno);
      return File();
    }
    before.replaced.push_back({tmp, there, std::move(hold)});
    return File(f, name);
  }
  // Registered before the open: the length an appended file had is the
  // length before this record.
  const bool append = mode && mode[0] == 'a';
  auto pending = std::make_unique<interrupt::PendingFile>(
      name, append ? interrupt::PendingFile::Append : interrupt::PendingFile::Whole);
  const bool isNew = !before.begun && ::access(name.c_str(), F_OK) != 0 && errno == ENOENT;
  std::FILE *f = std::fopen(name.c_str(), mode);
  if (!f) {
    recordFailure(name, errno);
    return File();
  }
  if (isNew) before.made.push_back(name);
  return File(f, name, std::move(pending), append);
}

void replaceSensorFilesWhenTheRunBegins() { filesBeforeTheRun().replaceWhenBegun = true; }

void sensorRunBegins() {
  FilesBeforeTheRun &before = filesBeforeTheRun();
  if (before.begun) return;
  before.begun = true;
  for (FilesBeforeTheRun::Replacement &r : before.replaced)
    if (std::rename(r.tmp.c_str(), r.name.c_str()) != 0) {
      probe::recordFailure(r.name, errno);
      ::unlink(r.tmp.c_str());
    }
  before.replaced.clear();
  // The samples that a stopped run wrote after its checkpoint are written
  // again from here on: the files go back to their length at the checkpoint.
  // (Done only now, so that a restart refused before its first step leaves
  // them as they were.)
  std::vector<std::pair<std::string, long long>> cuts;
  cuts.swap(continuedFiles().cuts);
  for (const auto &[name, length] : cuts) {
    if (::truncate(name.c_str(), static_cast<off_t>(length)) != 0)
      probe::recordFailure(name, errno);
  }
}

void dropSensorReplacementsOfARunWithoutSteps() {
  FilesBeforeTheRun &before = filesBeforeTheRun();
  if (before.begun) return;
  for (const FilesBeforeTheRun::Replacement &r : before.replaced) ::unlink(r.tmp.c_str());
  before.replaced.clear();
}

void removeSensorFilesOfARefusedRun() {
  FilesBeforeTheRun &before = filesBeforeTheRun();
  if (before.begun) return;
  for (const std::string &name : before.made) ::unlink(name.c_str());
  before.made.clear();
  dropSensorReplacementsOfARunWithoutSteps();
}

void reportOutputFailures() {
  OutputFailure &f = outputFailure();
  if (!f.pending) return;
  f.pending = false;
  std::string text;
  text.swap(f.text);
  throw text;
}

DGSensor::DGSensor(const char *name, double dt)
    : funct(-1), name(name ? name : ""), dt(dt), lastTime(0.0), count(0) {}

void DGSensor::setFunct(const char *fname) {
  // The last record of the name.
  const int i = Find_LastExpression(fname);
  if (i >= 0) funct = i;
}

void DGSensor::tellNonFinite(const char *kind, const std::string &file, const char *written) {
  nonFiniteTold = true;
  std::fflush(stdout);
  std::fprintf(stderr, "warning: the %s %s holds numbers that are not finite (written as %s)\n", kind, file.c_str(),
               written);
}

bool DGSensor::dowe(double time) {
  if (passOffer) {
    passOffer = false;
    return false;
  }
  if (underStartTime) return false;
  const double slot = static_cast<double>(count - slotShift) * dt;
  if (!slotReached(slot, time, offerLag)) return false;
  lastTime = slot;
  ++count;
  return true;
}

std::string sensorMarksName(const std::string &recoveryFile) {
  const std::string ext = ".dat";
  std::string stem = recoveryFile;
  if (stem.size() >= ext.size() && stem.compare(stem.size() - ext.size(), ext.size(), ext) == 0)
    stem.resize(stem.size() - ext.size());
  return stem + ".sensors";
}

namespace {
// The first line names the time of the checkpoint the record belongs to.
const char *kMarksHeader = "# sensors at time ";
const char *kMarksAdaptations = " after adaptations ";
const char *kMarksEvery = " every ";
// The number of sensor lines that follow, so that a record cut at a line's
// end is told from one of fewer sensors. Older records lack it.
const char *kMarksCount = ", sensors ";
const char *kMarksColumns = ": count period last-sample-time file-length name\n";
const char *kMarksRun = "# run: ";
const char *kMarksSettings = "# settings: ";
// Older readers pass over it as a comment line.
const char *kMarksGuards = "# guards: start speed, largest step, collapsed steps, start magnitude ";

std::string exactText(double x) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", x);
  return text;
}
}  // namespace

void writeSensorMarks(const std::string &path, const std::list<DGSensor *> &sensors,
                      const SensorRecord &record) {
  std::string text = kMarksHeader + exactText(record.time) + kMarksAdaptations +
                     std::to_string(record.adaptations) + kMarksEvery +
                     exactText(record.adaptationPeriod) + kMarksCount + std::to_string(sensors.size()) +
                     kMarksColumns;
  if (!record.run.empty()) text += kMarksRun + record.run + "\n";
  if (!record.settings.empty()) text += kMarksSettings + record.settings + "\n";
  if (record.guards.known)
    text += kMarksGuards + exactText(record.guards.startSpeed) + " " + exactText(record.guards.largestStep) + " " +
            std::to_string(record.guards.collapsedSteps) + " " + exactText(record.guards.startMagnitude) + "\n";
  for (const DGSensor *s : sensors) {
    long long length = -1;
    const std::string file = s->appendedFile();
    struct stat st {};
    if (!file.empty() && ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) length = st.st_size;
    text += std::to_string(s->getCount()) + " " + exactText(s->getDt()) + " " +
            exactText(s->getLastTime()) + " " + std::to_string(length) + " " + s->getName() + "\n";
  }
  const std::string tmp = path + ".tmp";
  const auto fail = [&](const std::string &what, int error) {
    ::unlink(tmp.c_str());
    throw "cannot write " + what + ": " + std::strerror(error);
  };
  // Registered before the file is made: an interruption between the two
  // left the temporary file behind.
  interrupt::PendingFile pending(tmp, interrupt::PendingFile::Whole);
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0664);
  if (fd < 0) throw "cannot create " + tmp + ": " + std::strerror(errno);
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w <= 0) {
      const int error = w < 0 ? errno : EIO;
      ::close(fd);
      fail(tmp, error);
    }
    done += static_cast<std::size_t>(w);
  }
  // On the disk before it takes the final name (as the recovery file it
  // goes with).
  if (::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    fail(tmp, error);
  }
  if (::close(fd) != 0) fail(tmp, errno);
  if (std::rename(tmp.c_str(), path.c_str()) != 0) fail(path, errno);
}

std::string runIdentityText(int problem, const std::type_info *law) {
  std::string name = "none";
  if (law) {
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> readable(
        abi::__cxa_demangle(law->name(), nullptr, nullptr, &status), &std::free);
    if (status == -1) throw std::bad_alloc();
    name = status == 0 && readable ? readable.get() : law->name();
  }
  return "problem " + std::to_string(problem) + ", law " + name;
}

bool readSensorMarks(const std::string &path, SensorRecord &record) {
  std::vector<SensorMark> &marks = record.marks;
  marks.clear();
  record.run.clear();
  record.settings.clear();
  record.guards.known = false;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (errno == ENOENT) return false;
    throw "cannot open " + path + ": " + std::strerror(errno);
  }
  std::string line;
  int number = 0;
  const auto damaged = [&]() -> void {
    throw path + ", line " + std::to_string(number) +
        ": not a record of the sensors (remove the file to restart with the sensors' files begun "
        "anew)";
  };
  // The record's reals, as the writer left them: a time or period below the
  // normal doubles (a view period of 1e-310, which the options take) reads
  // back exactly, though strtod reports the range; only one that overflows,
  // or underflows to 0, was not written so.
  const auto real = [](const char *b, char **e) {
    const double v = std::strtod(b, e);
    if (errno == ERANGE && v != 0.0 && std::isfinite(v)) errno = 0;
    return v;
  };
  bool header = false;
  long listed = -1;  // the header's count of sensor lines; -1: not given
  while (std::getline(in, line)) {
    ++number;
    if (number == 1) {
      // The words of the header, each followed by its number.
      const char *at = line.c_str();
      const auto after = [&](const char *word, auto convert) {
        const std::size_t n = std::strlen(word);
        if (std::strncmp(at, word, n) != 0) damaged();
        char *end = nullptr;
        errno = 0;
        const auto v = convert(at + n, &end);
        if (end == at + n || errno == ERANGE) damaged();
        at = end;
        return v;
      };
      record.time = after(kMarksHeader, real);
      const long done = after(kMarksAdaptations, [](const char *b, char **e) { return std::strtol(b, e, 10); });
      record.adaptationPeriod = after(kMarksEvery, real);
      if (done < -1 || done > std::numeric_limits<int>::max()) damaged();
      if (std::strncmp(at, kMarksCount, std::strlen(kMarksCount)) == 0) {
        listed = after(kMarksCount, [](const char *b, char **e) { return std::strtol(b, e, 10); });
        if (listed < 0 || listed > std::numeric_limits<int>::max()) damaged();
      }
      // The column names close the header, and its line ends: a file cut
      // inside its first line held no record and restarted every sensor's
      // file anew, silently.
      const std::string columns(kMarksColumns, std::strlen(kMarksColumns) - 1);
      if (columns.compare(at) != 0 || in.eof()) damaged();
      record.adaptations = static_cast<int>(done);
      header = true;
      continue;
    }
    if (line.compare(0, std::strlen(kMarksRun), kMarksRun) == 0) {
      if (in.eof()) damaged();  // cut short
      record.run = line.substr(std::strlen(kMarksRun));
      continue;
    }
    if (line.compare(0, std::strlen(kMarksSettings), kMarksSettings) == 0) {
      if (in.eof()) damaged();  // cut short
      record.settings = line.substr(std::strlen(kMarksSettings));
      continue;
    }
    if (line.compare(0, std::strlen(kMarksGuards), kMarksGuards) == 0) {
      if (in.eof()) damaged();  // cut short
      const char *at = line.c_str() + std::strlen(kMarksGuards);
      char *end = nullptr;
      errno = 0;
      record.guards.startSpeed = real(at, &end);
      const char *s1 = end;
      record.guards.largestStep = real(s1, &end);
      const char *s2 = end;
      const long collapsed = std::strtol(s2, &end, 10);
      const char *s3 = end;
      record.guards.startMagnitude = real(s3, &end);
      if (s1 == at || s2 == s1 || s3 == s2 || end == s3 || *end != '\0' || errno == ERANGE ||
          collapsed < 0 || collapsed > std::numeric_limits<int>::max() || !(record.guards.startSpeed >= 0.0) ||
          !(record.guards.largestStep >= 0.0) || !(record.guards.startMagnitude >= 0.0))
        damaged();
      record.guards.collapsedSteps = static_cast<int>(collapsed);
      record.guards.known = true;
      continue;
    }
    if (in.eof()) damaged();  // a last line without its end: cut short
    if (!line.empty() && line[0] == '#') continue;
    // Four numbers, each followed by one blank, then the name.
    const char *at = line.c_str();
    const auto next = [&](auto convert) {
      char *end = nullptr;
      errno = 0;
      const auto v = convert(at, &end);
      if (end == at || *end != ' ' || errno == ERANGE) damaged();
      at = end + 1;
      return v;
    };
    SensorMark m;
    const long long count = next([](const char *b, char **e) { return std::strtoll(b, e, 10); });
    m.period = next(real);
    m.lastTime = next(real);
    m.length = next([](const char *b, char **e) { return std::strtoll(b, e, 10); });
    m.name = at;
    // Periods and sample times are finite (a sensor's period is refused
    // otherwise): "nan" or "inf" is no writer's number.
    if (m.name.empty() || count < 0 || count > std::numeric_limits<int>::max() || m.length < -1 ||
        !std::isfinite(m.period) || !std::isfinite(m.lastTime))
      damaged();
    m.count = static_cast<int>(count);
    marks.push_back(m);
  }
  if (in.bad()) throw "cannot read " + path + ": " + std::strerror(errno);
  if (!header) {
    number = 1;
    damaged();
  }
  // Whole lines missing at the end (a copy cut short) or lines deleted or
  // repeated: the sensors without their line would begin their files anew.
  if (listed >= 0 && static_cast<long>(marks.size()) != listed)
    throw path + ": its header lists " + std::to_string(listed) + " sensors but " + std::to_string(marks.size()) +
        " lines of them follow: not the whole record (remove the file to restart with the sensors' files begun "
        "anew)";
  return true;
}

void keepSensorFiles(const std::vector<SensorMark> &marks) {
  std::vector<std::string> &kept = continuedFiles().kept;
  kept.clear();
  for (const SensorMark &m : marks)
    if (m.length >= 0) kept.push_back(m.name);
}

namespace {
// The length of the lines of `file` that end at or before byte `length`:
// `length` itself when a line ends there (every sample writes whole
// lines), less when the file was written again by another run since.
// A file that cannot be read keeps `length`.
long long wholeLinesUpTo(const std::string &file, long long length) {
  if (length <= 0) return length;
  const int fd = ::open(file.c_str(), O_RDONLY);
  if (fd < 0) return length;
  char block[4096];
  long long end = length;
  long long found = -1;
  while (end > 0 && found < 0) {
    const long long from = end > static_cast<long long>(sizeof block) ? end - static_cast<long long>(sizeof block) : 0;
    const ssize_t n = ::pread(fd, block, static_cast<std::size_t>(end - from), static_cast<off_t>(from));
    if (n != static_cast<ssize_t>(end - from)) {
      ::close(fd);
      return length;
    }
    for (long long i = end - from; i > 0 && found < 0; --i)
      if (block[i - 1] == '\n') found = from + i;
    end = from;
  }
  ::close(fd);
  return found < 0 ? 0 : found;
}
}  // namespace

void continueSensors(const std::list<DGSensor *> &sensors, const std::vector<SensorMark> &marks,
                     double t, double lag) {
  std::vector<bool> used(marks.size(), false);
  for (DGSensor *s : sensors) {
    const SensorMark *mark = nullptr;
    for (std::size_t i = 0; i < marks.size() && !mark; ++i)
      if (!used[i] && marks[i].name == s->getName()) {
        used[i] = true;
        mark = &marks[i];
      }
    // A sensor without a period samples at every offer: its numbering goes
    // on from where the earlier run left it, whatever its period was.
    const double dt = s->getDt();
    // The first slot of the period after time `after`, or -1 past int range.
    const auto slotAfter = [dt, lag](double after) {
      const double q = std::floor(after / dt);
      if (!(q >= 0.0 && q < static_cast<double>(std::numeric_limits<int>::max()) - 2)) return -1;
      int k = static_cast<int>(q);
      while (k > 0 && !DGSensor::slotReached(static_cast<double>(k - 1) * dt, after, lag)) --k;
      while (DGSensor::slotReached(static_cast<double>(k) * dt, after, lag)) ++k;
      return k;
    };
    if (mark && (mark->period == dt || !(dt > 0.0))) {
      // A run that changed the period before numbered its samples past its
      // slots: the next slot follows its last sample.
      const int k = dt > 0.0 && mark->count > 0 && mark->lastTime > 0.0 &&
                            mark->lastTime != static_cast<double>(mark->count - 1) * dt
                        ? slotAfter(mark->lastTime)
                        : -1;
      if (k >= 0)
        s->resumeAtSlot(mark->count, mark->lastTime, k);
      else
        s->resume(mark->count, mark->lastTime);
    } else if (dt > 0.0 && std::isfinite(t)) {
      // The slots up to t were the earlier run's: the first one after it.
      // Samples go on with the numbers after the earlier run's, so that the
      // views it wrote up to the checkpoint stay as they were.
      const int k = slotAfter(t);
      if (k >= 0 && mark)
        s->resumeAtSlot(mark->count, mark->lastTime, k);
      else if (k >= 0)
        s->resume(k, s->getLastTime());
      else if (mark)
        // A period so short that t lies past int's slots: every offer is
        // due, as in a run that had it from the start; the numbers still go
        // on after the earlier run's.
        s->resume(mark->count, mark->lastTime);
    }
    if (mark) s->passNextOffer();
    const std::string file = s->appendedFile();
    if (!mark || mark->length < 0 || file.empty()) continue;
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (st.st_size < mark->length) {
      std::printf("Warning: the sensor file %s is shorter than at the checkpoint (%lld bytes, %lld "
                  "then): it is continued as it is\n",
                  file.c_str(), static_cast<long long>(st.st_size), mark->length);
    } else if (st.st_size > mark->length) {
      const long long whole = wholeLinesUpTo(file, mark->length);
      if (whole != mark->length)
        std::printf("Warning: the sensor file %s was written again since the checkpoint (no line ends at "
                    "its length then, %lld bytes): its lines are another run's; it is cut back to its "
                    "whole lines before (%lld bytes) and continued\n",
                    file.c_str(), mark->length, whole);
      continuedFiles().cuts.emplace_back(file, whole);
    }
  }
  continuedFiles().kept.clear();
}

void DGSensor::restart(double time) {
  if (!(dt > 0.0)) return;
  const double q = std::trunc(time / dt);
  if (!std::isfinite(q)) return;
  if (q < static_cast<double>(std::numeric_limits<int>::min()) ||
      q > static_cast<double>(std::numeric_limits<int>::max()))
    return;
  count = static_cast<int>(q);
  slotShift = 0;
}

namespace {

// The expression a sensor is bound to, or null (unbound, or the list no
// longer holds that position).
Expression *boundExpression(int funct) { return funct >= 0 ? Get_Expression(funct) : nullptr; }

}  // namespace

int DGSensor::getNbFieldsOfInterest() const {
  if (boundExpression(funct)) return 1;
  const ConservationLaw *law = context()->law;
  return law ? law->getNbFieldsOfInterest() : 0;
}

void DGSensor::getNameAndSize(int i, int &size, std::string &fieldName) const {
  if (const Expression *e = boundExpression(funct)) {
    size = 1;
    fieldName = e->Name ? e->Name : "";
    return;
  }
  if (const ConservationLaw *law = context()->law) law->getNameAndSize(i, size, fieldName);
}

void DGSensor::getIthFieldOfInterest(int i, const KORA::mPoint &p, const double *sol,
                                     const KORA::mVector *grads, double *out, double time,
                                     const KORA::mEntity *element) const {
  GlobalParamManager *ctx = context();
  if (Expression *e = boundExpression(funct)) {
    SimulationState &state = ctx->parameters->state;
    state.X = p.x();
    state.Y = p.y();
    state.Z = p.z();
    if (ctx->law) ctx->law->setSpecifics(sol, grads);
    // The region of the element sampled, as the projection of a cell sets
    // it; the law's own evaluations find theirs as they left it.
    struct RegionKept {
      int &region;
      const int kept;
      ~RegionKept() { region = kept; }
    } keep{state.region, state.region};
    if (element) state.region = KORA::physicalTag(element);
    const unsigned long missing = Expression_MissingPieces();
    // A point in no cell (warned about once when the sensor was placed) takes
    // the piece last used; without one it is not reported at every sample.
    const bool wasQuiet = Expression_QuietMissingPieces(false);
    Expression_QuietMissingPieces(wasQuiet || !element);
    Value v = VALUE_ZERO;
    Get_ValueOfExpression(e, &v);
    Expression_QuietMissingPieces(wasQuiet);
    // A piece-wise function without a piece for the element's region has no
    // value there (it went on with an earlier region's piece, or 0): the
    // sample is not kept and the run stops, as for the law's functions.
    if (element && Expression_MissingPieces() != missing && !Value_FailurePending()) {
      int region = 0;
      const std::string function = Expression_LastMissingPiece(&region);
      KORA::endOpenOutputLine();  // after the evaluator's word on the piece
      Value_ReportFailure("the piece-wise function '%s' has no piece for the region %d, at (%g, %g, %g)",
                          function.c_str(), region, p.x(), p.y(), p.z());
      Value_NameFailure(e->Name);
    }
    out[0] = v.Val[0];
    return;
  }
  if (const ConservationLaw *law = ctx->law) law->getIthFieldOfInterest(i, p, sol, grads, out, time);
}

bool DGSensor::fieldOfInterestReadsGradients(int i) const {
  if (boundExpression(funct)) return true;  // the law's specifics hold them
  const ConservationLaw *law = context()->law;
  return !law || law->fieldOfInterestReadsGradients(i);
}

// ---------------------------------------------------------------------------
// Reserved field names

bool DGSensor::isReservedField(const std::string &fieldName) {
  return fieldName == "errest" || fieldName == "reflev" || fieldName == "tag";
}

bool DGSensor::takesReservedValue(int i) const {
  if (boundExpression(funct)) return false;
  int size = 0;
  std::string fieldName;
  getNameAndSize(i, size, fieldName);
  return isReservedField(fieldName);
}

void DGSensor::prepareErrorEstimates(DGAnalysis &analysis) {
  GlobalParamManager *ctx = context();
  if (!ctx->estimator || !ctx->mesh) return;
  analysis.zeroError();
  // Estimators that read the faces' states find none when the run keeps
  // none after its face sweeps: they are made here for the current solution.
  if (!faceStatesReadAfterSweep())
    analysis.computeSolutionsOnBothSides(ctx->parameters->state.t, false, -1, analysis.boundaryCells);
  double largest = 0.0, smallest = 0.0;
  analysis.computeError(largest, smallest);
}

void DGSensor::prepareErrorEstimates() {
  if (DGAnalysis *analysis = context()->analysis) prepareErrorEstimates(*analysis);
}

double DGSensor::reservedFieldValue(const std::string &fieldName, mEntity *element) {
  if (!element) return 0.0;
  GlobalParamManager *ctx = context();
  if (fieldName == "errest") {
    if (!ctx->estimator) return 0.0;
    const DGCell *c = dgCellOf(element);
    if (!c || c->errorWeight == 0.0) return 0.0;
    return c->getError();
  }
  if (fieldName == "reflev") return ctx->mesh ? ctx->mesh->getRefinementLevel(element) : 0.0;
  if (fieldName == "tag") {
    const DGCell *c = dgCellOf(element);
    return c ? static_cast<double>(c->getTag()) : 0.0;
  }
  return 0.0;
}

// ---------------------------------------------------------------------------
// The analysis drives its sensors

void DGAnalysis::evalSensors(int iter) {
  GlobalParamManager *ctx = context();
  const int dim = ctx->dim;
  const double time = ctx->parameters->state.t;
  probe::nextTurn();
  // Before any sensor of the turn samples: a norm sensor asks the others
  // whether they are due.
  const double lag = DGSensor::timeLag(iter, time, ctx->parameters->time.dt);
  for (DGSensor *s : sensors) s->offerTimeLag(lag);
  for (DGSensor *s : sensors) {
    try {
      s->offerUnderStartTime(offerUnderStartTime);
      s->eval(this, dim, iter, time);
      s->offerDone();
    } catch (const std::string &) {
      // The first output lost is the one told.
      reportOutputFailures();
      throw;
    }
  }
  reportOutputFailures();
}

namespace {

// A path as one text for every spelling of it ("a.dat", "./a.dat", "d/../a.dat",
// "link/a.dat" with a link to the folder): the folders that exist are
// followed through their links, so that a file not yet written (a view, a
// recovery file) is known under both names.
std::string samePathKey(const std::string &path) {
  std::error_code error;
  std::filesystem::path full = std::filesystem::absolute(path, error);
  if (error) full = path;
  full = full.lexically_normal();
  // A name ending in a separator ("out/dg-recov-") keeps it: its files are
  // named by what follows.
  const bool open = !full.empty() && !full.has_filename();
  std::filesystem::path real = std::filesystem::weakly_canonical(full, error);
  if (error) return full.string();
  std::string text = real.string();
  if (open && !text.empty() && text.back() != '/') text += '/';
  return text;
}

// A file a sensor or the run writes: a path, or every path made of a part
// before a number, the number and a part after it (the sample or iteration
// number: "out/sod-sample" 3 "density.pos").
struct Target {
  std::string key;     // the path in one spelling, or its part before the number
  std::string suffix;  // after the number
  bool numbered = false;
  std::string words;   // how a message tells it
  bool exists = false;  // a regular file is there (a path without number): its identity
  dev_t device = 0;
  ino_t inode = 0;
};

Target target(const std::string &path, const std::string &words) {
  Target t;
  t.key = samePathKey(path);
  t.words = words;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    t.exists = true;
    t.device = st.st_dev;
    t.inode = st.st_ino;
  }
  return t;
}

Target numberedTarget(const std::string &before, const std::string &after, const std::string &words) {
  Target t;
  t.key = samePathKey(before);
  t.suffix = after;
  t.numbered = true;
  t.words = words;
  return t;
}

// Whether a path is one of a numbered target's.
bool isNumbered(const Target &numbered, const std::string &path) {
  const std::string &head = numbered.key, &tail = numbered.suffix;
  if (path.size() <= head.size() + tail.size()) return false;
  if (path.compare(0, head.size(), head) != 0) return false;
  if (path.compare(path.size() - tail.size(), tail.size(), tail) != 0) return false;
  for (std::size_t i = head.size(); i < path.size() - tail.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(path[i])) && path[i] != '-') return false;
  return true;
}

bool sameFile(const Target &a, const Target &b) {
  if (a.numbered && b.numbered) return a.key == b.key && a.suffix == b.suffix;
  if (a.numbered) return isNumbered(a, b.key);
  if (b.numbered) return isNumbered(b, a.key);
  return a.key == b.key || (a.exists && b.exists && a.device == b.device && a.inode == b.inode);
}

// What a sensor writes, with the words that tell it to a user.
std::vector<Target> filesOf(const DGSensor &s) {
  std::vector<Target> files;
  if (const auto *gmsh = dynamic_cast<const DGGmshSensor *>(&s)) {
    const int n = s.getNbFieldsOfInterest();
    for (int i = 0; i < n; ++i) {
      if (!gmsh->isFieldEnabled(i)) continue;
      int size = 0;
      std::string field;
      s.getNameAndSize(i, size, field);
      const std::string view = gmsh->viewFileName(0, field);
      const std::size_t at = view.rfind("-sample0" + field + ".pos");
      const std::string before = view.substr(0, at) + "-sample", after = field + ".pos";
      files.push_back(numberedTarget(before, after, "the Gmsh views " + before + "*" + after));
    }
  } else if (const auto *ensight = dynamic_cast<const DGEnsightSensor *>(&s)) {
    const std::string geometry = ensight->getBaseName() + ".geo";
    files.push_back(numberedTarget(geometry, "", "the EnSight geometry files " + geometry +
                                                     "* (the name up to its extension is the same)"));
    files.push_back(target(s.getName(), "the EnSight case file " + s.getName()));
  } else if (!s.appendedFile().empty()) {
    files.push_back(target(s.appendedFile(), "the file " + s.appendedFile()));
  }
  return files;
}

}  // namespace

void refuseSensorsInMissingFolders(const std::list<DGSensor *> &sensors, const std::string &outputFolder) {
  // The output folder itself is told by the run's first file, the log.
  const std::filesystem::path out = std::filesystem::path(samePathKey(outputFolder + "/DG.log")).parent_path();
  for (const DGSensor *s : sensors)
    for (const Target &file : filesOf(*s)) {
      const std::filesystem::path folder = std::filesystem::path(file.key).parent_path();
      std::error_code error;
      if (folder.empty() || folder == out || std::filesystem::is_directory(folder, error)) continue;
      const bool there = std::filesystem::exists(folder, error);
      throw "the sensor " + s->getName() + " writes " + file.words + " into the folder " + folder.string() +
          (there ? ", which is not a folder" : ", which does not exist") +
          ": make the folder, or give the sensor another name";
    }
}

void refuseEnsightNamesTheCaseCannotHold(const std::list<DGSensor *> &sensors) {
  for (const DGSensor *s : sensors) {
    const auto *ensight = dynamic_cast<const DGEnsightSensor *>(s);
    if (!ensight) continue;
    const std::string &base = ensight->getBaseName();
    // A field named "geo" has its values written as B.geoN, the geometry
    // file of the same sample, which they would replace.
    const int n = s->getNbFieldsOfInterest();
    for (int i = 0; i < n; ++i) {
      int size = 0;
      std::string field;
      s->getNameAndSize(i, size, field);
      if (field == "geo" && (size == 1 || size == 3))
        throw "the EnSight sensor \"" + s->getName() + "\" would write the values of its field geo into " +
            base + ".geo followed by the file number, which are its geometry files: give the function " +
            "another name";
    }
    const std::size_t slash = base.find_last_of('/');
    const std::string named = slash == std::string::npos ? base : base.substr(slash + 1);
    for (const char c : named)
      if (std::isspace(static_cast<unsigned char>(c)) || c == '*')
        throw "the EnSight sensor \"" + s->getName() + "\" would name its files \"" + named +
            ".geo\" and so on, followed by the file number, in its case file, which cannot hold a file " +
            "name with a blank, another white space or a \"*\" (readers split its lines at blanks and " +
            "take the \"*\" for the file number): give the sensor a name without them";
  }
}

void refuseSensorsSharingFiles(const std::list<DGSensor *> &sensors) {
  std::set<const DGSensor *> seen;
  std::vector<std::pair<Target, const DGSensor *>> written;
  for (const DGSensor *s : sensors) {
    if (!seen.insert(s).second) continue;
    for (const Target &file : filesOf(*s)) {
      for (const auto &[other, writer] : written)
        if (writer != s && sameFile(other, file))
          throw "the sensors " + writer->getName() + " and " + s->getName() + " both write " +
              file.words + ": their samples would mix in one place; give each sensor a name of its own";
      written.emplace_back(file, s);
    }
  }
}

void refuseSensorsWritingOver(const std::list<DGSensor *> &sensors, const std::vector<RunFile> &files) {
  std::vector<Target> run;
  for (const RunFile &f : files)
    run.push_back(f.numbered ? numberedTarget(f.path, f.suffix, f.words) : target(f.path, f.words));
  for (const DGSensor *s : sensors)
    for (const Target &file : filesOf(*s))
      for (const Target &own : run)
        if (sameFile(own, file))
          throw "the sensor " + s->getName() + " writes " + file.words + ", which is " + own.words +
              ": its samples would write over it; give the sensor another name";
}
