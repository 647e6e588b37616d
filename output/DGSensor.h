#ifndef DG_DGSENSOR_H
#define DG_DGSENSOR_H

// Output sensors: each samples the running solution at its own period and
// writes what it samples to files.
//
// Sampling rule: a sample is due at `time` when count * dt <= time, or lies
// above it by no more than the rounding of that product or of the time's own
// sum of steps (false when either side is NaN); then lastTime becomes count * dt and count grows by one. (A restart with another period numbers on from the earlier run's
// count: its slots are then count - slotShift; a sensor continued from its
// record lets the restart's repeated offer pass.) One call takes at most one sample, so a sensor that fell behind
// catches up one slot per call. Every kind applies the rule (dowe) at the
// start of its eval.
//
// Fields of interest: a sensor bound to an input-language function (setFunct)
// has exactly one scalar field, named after the function; otherwise its fields
// are those of the run's conservation law. Three field names stand for mesh
// and analysis quantities instead: "errest" (the element's estimated error),
// "reflev" (its refinement level) and "tag" (its DG cell's local time level);
// each kind says which of them it honours.
//
// Ownership: sensors are made on the heap and handed to the analysis, which
// keeps them in order but deletes none; they live until the process ends.

#include <cmath>
#include <limits>
#include <list>
#include <string>
#include <typeinfo>
#include <vector>

#include "RunGuards.h"
#include "ScheduleTime.h"
#include "mPoint.h"
#include "mVector.h"

class DGAnalysis;
namespace KORA {
class mEntity;
}

class DGSensor {
public:
  // Stores a copy of the name and the period; unbound, count and lastTime 0.
  DGSensor(const char *name, double dt);
  virtual ~DGSensor() = default;
  DGSensor(const DGSensor &) = delete;
  DGSensor &operator=(const DGSensor &) = delete;

  // Offered the solution; writes only when a sample is due. dim is the space
  // dimension, iter the iteration number, time the simulation time.
  virtual void eval(DGAnalysis *analysis, int dim, int iter, double time) = 0;

  // Binds the sensor to the last expression of the input language named
  // exactly `name`. The binding is kept by position in the expression list,
  // so it survives the list's growth and sees a later redefinition under the
  // same name. An unknown name leaves the binding as it was.
  void setFunct(const char *name);
  // The sampling test and its update.
  bool dowe(double time);
  // Whether the slot at time `slot` (count * dt) is reached at `time`. The
  // product rounds: 10 * (0.1 * 0.2) is 0.20000000000000004, so the last slot
  // of a period that divides the run would lie past its final time, and its
  // sample would be lost. A slot within a few units of the last place above
  // the time counts as reached.
  // `lag` widens that margin to what the run's time may have lost to the
  // rounding of its own sum (timeLag). The adaptation schedule and the final
  // step take the same rule (ScheduleTime.h).
  static bool slotReached(double slot, double time, double lag = 0.0) {
    return schedule::reached(slot, time, lag);
  }
  // The run's time is a sum of its steps, each addition rounded by up to half
  // a unit in the last place: after n steps it may lie n such halves below
  // the exact sum, far more than count * dt rounds (steps of 1e-4 with a
  // period of 1e-3 left most samples a step late). The margin is n units of
  // the time, and never above a thousandth of the step, so that a slot
  // really ahead of the time stays ahead. 0 before the first step.
  static double timeLag(int iterations, double time, double step) {
    return schedule::timeLag(static_cast<double>(iterations), time, step);
  }
  // The margin of the offers that follow (timeLag of the offer's iteration,
  // time and step), set by the analysis before each turn of its sensors.
  void offerTimeLag(double lag) { offerLag = lag; }
  // After a restart at time T: count becomes T / dt truncated toward zero.
  // A period of 0 or less, or a quotient that is not a finite value within
  // the range of an int, leaves count as it is. lastTime is kept.
  void restart(double time);
  // Takes up the sampling where an earlier run of the same sensor left it
  // (its count and the time of its last sample).
  void resume(int sampleCount, double lastSampleTime) {
    count = sampleCount;
    lastTime = lastSampleTime;
    slotShift = 0;
  }
  // The same, with samples numbered on from sampleCount while the next one
  // is due at slot nextSlot of this sensor's period (a restart with another
  // period than the run it continues: its samples keep their numbers).
  // lastTime becomes the slot before nextSlot when that is later: the slots
  // up to it count as done, and a restart from a record taken before the
  // next sample finds that slot again.
  void resumeAtSlot(int sampleCount, double lastSampleTime, int nextSlot) {
    count = sampleCount;
    const double done = static_cast<double>(nextSlot - 1) * dt;
    lastTime = done > lastSampleTime ? done : lastSampleTime;
    slotShift = sampleCount - nextSlot;
  }
  // The restart offers the solution at the restored time once more before
  // its first step; a sensor continued from its record took that sample
  // before the checkpoint and lets the offer pass, whatever its period.
  void passNextOffer() { passOffer = true; }
  void offerDone() { passOffer = false; }
  // The solution offered is the one after a step, under the time before it:
  // dowe takes no sample (a slot still due is taken at the step's own time).
  void offerUnderStartTime(bool under) { underStartTime = under; }
  // The one file that every sample appends to (the sensor's name, relative
  // to the working directory); empty for the kinds that write new files at
  // each sample.
  virtual std::string appendedFile() const { return name; }

  // Number of fields written: 1 when bound, else the law's (0 without law).
  int getNbFieldsOfInterest() const;
  // Name and number of components of field i. Bound: the function's name
  // and 1 whatever i. Unbound: as the law gives them (unchanged when the law
  // does not know i or there is no law).
  void getNameAndSize(int i, int &size, std::string &name) const;
  // Components of field i at p from the law's fields sol and gradients
  // grads there. Bound: writes the point into the run state's current point,
  // lets the law publish its local state and stores the first component of
  // the function's value in out[0]. Unbound: the law's field.
  // `element` is the mesh element whose solution sol is (null when none):
  // a bound function is evaluated in its region (the model tag it is
  // classified on), so that a function given piece by piece by region takes
  // that element's piece; the run state's region is put back afterwards.
  void getIthFieldOfInterest(int i, const KORA::mPoint &p, const double *sol,
                             const KORA::mVector *grads, double *out, double time,
                             const KORA::mEntity *element = nullptr) const;
  // False when field i never reads the gradients (an unbound field the law
  // says so of): the sensor may pass zeros for them.
  bool fieldOfInterestReadsGradients(int i) const;

  const std::string &getName() const { return name; }
  double getDt() const { return dt; }
  double getLastTime() const { return lastTime; }
  int getCount() const { return count; }
  // Position of the bound expression in the expression list, -1 when unbound.
  int getFunctIndex() const { return funct; }

  // ---- reserved field names
  // True for "errest", "reflev" and "tag" (exact, case-sensitive).
  static bool isReservedField(const std::string &fieldName);
  // True when field of interest i is the law's field of a reserved name,
  // whose value the sensors take from the cell. A function of the parameter
  // file so named is written as the function.
  bool takesReservedValue(int i) const;
  // Recomputes every leaf cell's error indicator with the configured error
  // estimator (DGAnalysis::zeroError, then DGAnalysis::computeError, whose
  // extremes are not used). Without an estimator or a mesh nothing is
  // computed. Called once per sample (once per view) before any "errest"
  // value is taken.
  static void prepareErrorEstimates(DGAnalysis &analysis);
  // The same with the analysis of the global context (nothing without one).
  static void prepareErrorEstimates();
  // Value of a reserved field for a mesh element: "errest" its cell's error
  // indicator (0 without an estimator, without a cell or with no weight
  // accumulated), "reflev" its refinement level, "tag" its cell's local time
  // level. 0 for a null element or any other name.
  static double reservedFieldValue(const std::string &fieldName, KORA::mEntity *element);

  // The sensor whose Gmsh views are being written; set by each sample of a
  // Gmsh sensor before its views are written, never reset.
  static inline DGSensor *current = nullptr;

protected:
  // A column file's value that is not finite (a quantity such as the
  // logarithm of a negative number somewhere) is written as the C library
  // prints it ("nan", "-inf"): the first one is told on the error output,
  // naming the file, as a Gmsh view's are.
  void noteColumnValue(double v) {
    if (!nonFiniteTold && !std::isfinite(v)) tellNonFinite("column file", name, "NAN or INF");
  }
  // The first value that is not finite in a file of this sensor, told once:
  // "warning: the <kind> <file> holds numbers that are not finite (written
  // as <written>)".
  void tellNonFinite(const char *kind, const std::string &file, const char *written);
  bool nonFiniteTold = false;
  int funct;  // position in the expression list, -1: unbound
  std::string name;
  double dt;
  double lastTime;
  int count;
  // Samples numbered past the slots of the period (count - slotShift is the
  // next slot): 0 but after a restart with another period.
  int slotShift = 0;
  bool passOffer = false;  // see passNextOffer
  bool underStartTime = false;  // see offerUnderStartTime
  double offerLag = 0.0;        // see offerTimeLag

};

// Throws (as a std::string naming the file and the cause) the first sensor
// file that could not be opened or written since the last call, and forgets
// it: output that is lost ends the run instead of passing unnoticed.
void reportOutputFailures();

// Refuses (thrown as a text naming the files) sensors that would write the
// same files: two column files of one path (whose rows would interleave under
// one header), two Gmsh sensors of one name writing a field of the same name
// (each overwriting the other's views), two EnSight sensors of one base name
// (one geometry file for both). A sensor held twice is one sensor.
void refuseSensorsSharingFiles(const std::list<DGSensor *> &sensors);
// A sensor whose files would go into a folder that does not exist (or is a
// file) stops the run before it begins, not at its first sample; the output
// folder is left to the run's log to tell.
void refuseSensorsInMissingFolders(const std::list<DGSensor *> &sensors, const std::string &outputFolder);
// An EnSight case file names its data files by words split at blanks, the
// run of "*" in each standing for the file number: a sensor whose data files
// would be named with a blank, another white space or a "*" (the last
// component of its name up to the extension) writes a case that readers
// misread, and stops the run before it begins. So does a sensor that writes a
// field named "geo", whose variable files would be its geometry files.
void refuseEnsightNamesTheCaseCannotHold(const std::list<DGSensor *> &sensors);

// The sensor files made before the run's first step (a parameter file's
// sensors are made while it is read) are the run's own only when no file of
// that name was there: a run stopped before that step removes those, and
// leaves every file that was there before it as it was: once
// replaceSensorFilesWhenTheRunBegins has been called (the program does), such
// a file is made anew under a temporary name of this process beside it,
// "NAME.PID.tmp", which takes its place when the run begins (for a link under
// the name, beside the file it leads to, which is the one replaced). sensorRunBegins marks the first time
// the solution is offered to the sensors.
void replaceSensorFilesWhenTheRunBegins();
void sensorRunBegins();
void removeSensorFilesOfARefusedRun();
// A run that ends without a step (a final time of 0) took no sample: the
// files that were there before it stay, and their replacements go.
void dropSensorReplacementsOfARunWithoutSteps();

// What the sensors had done when a recovery file was taken, so that a run
// restarted from it continues their files: no sample lost, none repeated.
// Kept beside the recovery file "dg-recov-N.dat" as "dg-recov-N.sensors":
// a first line with the checkpoint's time and the hierarchical adaptations
// made by then (and their period; -1 adaptations: the run made none), then
// one line per sensor: its count, its period, the time of its last sample,
// the length of its appended file (-1: none) and its name. A comment line
// "# run: ..." names the problem and the law of the run that wrote it (a
// restart of another one is refused; records without it are not checked).
struct SensorMark {
  int count = 0;
  double period = 0.0;
  double lastTime = 0.0;
  long long length = -1;
  std::string name;
};
struct SensorRecord {
  double time = 0.0;
  int adaptations = -1;
  double adaptationPeriod = 0.0;
  std::string run;  // empty: not recorded
  std::string settings;  // the law's settings ("name value, ..."); empty: not recorded
  // The time loop's figures of a blow-up and a collapsed step; not known
  // where not recorded (older runs).
  RunGuards guards;
  std::vector<SensorMark> marks;
};
std::string sensorMarksName(const std::string &recoveryFile);
// The record's run: "problem N, law NAME", NAME the law's class as the
// compiler spells it ("none" without a law). A name that cannot be made for
// want of memory throws std::bad_alloc: a mangled one would name another law
// and refuse the restart.
std::string runIdentityText(int problem, const std::type_info *law);
// Written under a temporary name and renamed into place; a failure is
// thrown as a text naming the file and the reason. The record's marks are
// taken from the sensors.
void writeSensorMarks(const std::string &path, const std::list<DGSensor *> &sensors,
                      const SensorRecord &record);
// False when there is no such file; a file that cannot be read is thrown as
// a text naming it and the line.
bool readSensorMarks(const std::string &path, SensorRecord &record);
// While the sensors of a restart are made: the appended files that the
// marks name are kept as they are (their constructors neither empty them nor
// write their headers again). An empty list ends it.
void keepSensorFiles(const std::vector<SensorMark> &marks);
// Continues each sensor from its mark (matched by name, in order): count
// and last sample as the earlier run had them, and its file cut back to the
// length it had then (samples written after the checkpoint by a run that
// was stopped are written again by this one). A sensor without a mark, or
// whose positive period changed, samples from the first slot after time t
// on; with a mark its samples are numbered on from the mark's count.
// `lag` is the margin of the time t (DGSensor::timeLag of the checkpoint).
void continueSensors(const std::list<DGSensor *> &sensors, const std::vector<SensorMark> &marks,
                     double t, double lag = 0.0);

#endif
