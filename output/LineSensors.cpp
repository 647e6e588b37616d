/*
 * Samples a sensor's fields of interest at points spaced along the segment from p1 to p2, and
 * appends them to the sensor's file at each due time. DGLineSensor and DGLineSensorTecplot locate
 * their points once through a cache (kept.of) that FoundElements keeps valid for one analysis and
 * one octree build, then read the values in the elements found. DGSpaceTimeSensor and
 * DGTresholdLineSensor search for every point anew through locate. Reserved fields such as
 * "errest" have their indicators recomputed before sampling, and their values come from the
 * element's cell through sampleField. Without an analysis, locate finds nothing and gives
 * placeholder values.
 */
#include "LineSensors.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "ConservationLaw.h"
#include "DGAnalysis.h"
#include "ExpText.h"
#include "GlobalParamManager.h"
#include "ProbeSupport.h"
#include "mEntity.h"

using KORA::mEntity;
using KORA::mPoint;
using KORA::mVector;

namespace {

// Number of conserved fields of the run's law (the buffers' capacity without one).
int lawFields() {
  const ConservationLaw *law = GlobalParamManager::Instance()->law;
  // Without a law the count falls back to kMaxValues, so callers that size buffers or bound
  // indices by it stay within the probe buffers.
  return law ? law->nbFields() : probe::kMaxValues;
}

// Locates p and fills the values and gradients there; the gradients of a
// point outside the mesh are zero.
mEntity *locate(DGAnalysis *analysis, const mPoint &p, double *values, mVector *grads) {
  // The gradients are zeroed first, for lawFields() entries, so a point the analysis does not
  // locate (or a call without an analysis) leaves zeros rather than the previous point's
  // gradients.
  probe::zeroGradients(grads, lawFields());
  if (!analysis) {
    // Every slot of values is filled, not only the law's fields, so any field read afterwards
    // holds this placeholder.
    for (int i = 0; i < probe::kMaxValues; ++i) values[i] = -1.0e24;
    return nullptr;
  }
  return analysis->eval(p, values, nullptr, grads);
}

// Recomputes the error indicators once for every field named "errest".
void prepareErrest(const DGSensor &s, const int *fields, int nbFields) {
  for (int k = 0; k < nbFields; ++k) {
    int size = 0;
    std::string name;
    const int field = fields ? fields[k] : k;
    s.getNameAndSize(field, size, name);
    // prepareErrorEstimates is called once per matching field: two fields named "errest" recompute
    // the indicators twice.
    if (name == "errest" && s.takesReservedValue(field)) DGSensor::prepareErrorEstimates();
  }
}

// First component of field i of sensor s at p in element e, with the law's
// values and gradients there: the law's reserved fields ("errest", "reflev",
// "tag") come from the element's cell, the others (and a parameter file's
// function of such a name) from the law or the function. fieldName receives
// the field's name, left empty for a value not taken from the cell; out is
// the components' scratch.
double sampleField(const DGSensor &s, int i, const mPoint &p, mEntity *e, const double *values,
                   const mVector *grads, double *out, double time, std::string &fieldName) {
  out[0] = 0.0;
  s.getIthFieldOfInterest(i, p, values, grads, out, time, e);
  fieldName.clear();
  if (!s.takesReservedValue(i)) return out[0];
  int size = 0;
  s.getNameAndSize(i, size, fieldName);
  return DGSensor::reservedFieldValue(fieldName, e);
}

}  // namespace

bool FoundElements::current(const DGAnalysis &analysis, std::size_t points) const {
  // The cache is current only when it was filled for this same analysis, its octree exists, the
  // octree has not been rebuilt since mark, and it holds one element per point. Any change, such
  // as a rebuild raising octreeBuilds, makes the caller search again.
  return foundIn == &analysis && analysis.octree && foundBuild == analysis.octreeBuilds && found.size() == points;
}

KORA::mEntity *FoundElements::search(DGAnalysis &analysis, const mPoint &p) { return analysis.search(p); }

// Must be called after found is filled, since current compares against the analysis and build
// recorded here.
void FoundElements::mark(const DGAnalysis &analysis) {
  foundIn = &analysis;
  foundBuild = analysis.octreeBuilds;
}

// A field of one component is named as it stands, and a field of more gets one numbered name per
// component: "u" of size 3 gives "u 1" "u 2" "u 3", while a size of zero or less adds nothing.
// Each name is preceded by a space so the text can follow the fixed variables directly.
std::string tecplotFieldVariables(const DGSensor &sensor) {
  std::string text;
  const int n = sensor.getNbFieldsOfInterest();
  for (int i = 0; i < n; ++i) {
    int size = 0;
    std::string name;
    sensor.getNameAndSize(i, size, name);
    if (size == 1) {
      text += " \"" + name + "\"";
    } else {
      for (int j = 1; j <= size; ++j) text += " \"" + name + " " + std::to_string(j) + "\"";
    }
  }
  return text;
}

// ---------------------------------------------------------------------------

DGLineSensor::DGLineSensor(const char *name, const mPoint &p1, const mPoint &p2, int nbSamples,
                           double dt)
    : DGSensor(name, dt), p1(p1), p2(p2), nbSamples(nbSamples) {
  // The file is emptied once here, and each eval then appends a block.
  probe::truncate(this->name);
}

void DGLineSensor::eval(DGAnalysis *analysis, int dim, int iter, double time) {
  (void)dim;
  if (!dowe(time)) return;
  probe::File f = probe::open(name, "a");
  if (!f) return;
  std::fprintf(f.get(), "\n# evaluation of a line sensor with %d samples at time %12.5E at iter %d\n",
               nbSamples, time, iter);
  const int nbFields = getNbFieldsOfInterest();
  prepareErrest(*this, nullptr, nbFields);

  double values[probe::kMaxValues];
  mVector grads[probe::kMaxValues];
  double out[probe::kMaxValues];
  std::string fieldName;
  std::string row;
  const std::vector<mEntity *> *found = nullptr;
  // The elements for all sample points come from the cache, which searches again only when it is
  // no longer current. The lambda gives the k-th point, the same one the loop below computes.
  if (analysis)
    found = &kept.of(*analysis, nbSamples, [&](int k) { return probe::along(p1, p2, probe::fraction(k, nbSamples)); });
  int inside = 0;
  for (int k = 0; k < nbSamples; ++k) {
    const mPoint p = probe::along(p1, p2, probe::fraction(k, nbSamples));
    mEntity *e = nullptr;
    if (analysis) {
      probe::zeroGradients(grads, lawFields());
      // The gradients are zeroed before each point as locate does, so a point whose gradients
      // evalFound does not fill keeps zeros.
      e = analysis->evalFound(p, (*found)[k], values, grads);
    } else {
      e = locate(analysis, p, values, grads);
    }
    // Points outside the mesh get no row, so the row numbers k + 1 may skip values.
    if (!e) continue;
    ++inside;
    // "%d %12.5E %12.5E %12.5E %12.5E " and a field per column, built
    // without printf and written in one call.
    row.clear();
    probe::appendInt(row, k + 1);
    row.push_back(' ');
    probe::appendExp(row, time);
    probe::appendExp(row, p.x());
    probe::appendExp(row, p.y());
    probe::appendExp(row, p.z());
    for (int i = 0; i < nbFields; ++i) {
      const double v = sampleField(*this, i, p, e, values, grads, out, time, fieldName);
      // A refinement level is written as an integer followed by "E" (level 3 as "3E ") and is not
      // passed to noteColumnValue.
      if (fieldName == "reflev") {
        probe::appendInt(row, static_cast<int>(v));
        row.append("E ");
      } else {
        noteColumnValue(v);
        probe::appendExp(row, v);
      }
    }
    row.push_back('\n');
    std::fwrite(row.data(), 1, row.size(), f.get());
  }
  // The warning is printed at most once per sensor, and only when there is an analysis and a
  // positive sample count yet no point was located.
  if (analysis && nbSamples > 0 && inside == 0 && !missTold) {
    missTold = true;
    std::printf("Warning: line sensor %s: none of its %d points from %s to %s "
                "lies in a cell of the mesh; its samples have no rows\n",
                name.c_str(), nbSamples, probe::pointText(p1).c_str(), probe::pointText(p2).c_str());
  }
}

// ---------------------------------------------------------------------------

DGLineSensorTecplot::DGLineSensorTecplot(const char *name, const mPoint &p1, const mPoint &p2,
                                         int nbSamples, double dt, const char *title)
    : DGSensor(name, dt), p1(p1), p2(p2), nbSamples(nbSamples) {
  // Opening with "w" truncates the file and writes the header once. The VARIABLES list gives five
  // fixed columns, then one per field component, matching the rows eval writes.
  probe::File f = probe::open(this->name, "w");
  if (!f) return;
  std::fprintf(f.get(), "\n# evaluation of a line sensor Tecplot format\n");
  std::fprintf(f.get(), "TITLE= \"%s\"\n", title ? title : "");
  std::fprintf(f.get(), "VARIABLES=\"pointnumber\" \"Time\" \"X\" \"Y\" \"Z\"%s\n",
               tecplotFieldVariables(*this).c_str());
}

void DGLineSensorTecplot::eval(DGAnalysis *analysis, int dim, int iter, double time) {
  (void)dim;
  if (!dowe(time)) return;
  probe::File f = probe::open(name, "a");
  if (!f) return;
  std::fprintf(f.get(), "\n# evaluation of a line sensor with %d samples at time %12.5E at iter %d\n",
               nbSamples, time, iter);
  // The zone gives its point count: a zone record without one holds a
  // single point, and readers take the next row for a record of its own.
  std::fprintf(f.get(), "ZONE T=\" t= %f \", F=POINT, I=%d \n", time, std::max(nbSamples, 0));
  const std::vector<mEntity *> *found = nullptr;
  if (analysis)
    found = &kept.of(*analysis, nbSamples, [&](int k) { return probe::along(p1, p2, probe::fraction(k, nbSamples)); });
  const int nbFields = getNbFieldsOfInterest();
  double values[probe::kMaxValues];
  mVector grads[probe::kMaxValues];
  double out[probe::kMaxValues];
  std::string fieldName;
  // The component count of each field, the same at every point.
  std::vector<int> sizes(static_cast<std::size_t>(std::max(nbFields, 0)));
  for (int i = 0; i < nbFields; ++i) {
    int size = 0;
    getNameAndSize(i, size, fieldName);
    sizes[i] = probe::clampSize(size);
  }
  // A row is made in memory (the numbers "%12.5E" without printf) and
  // written in one call.
  std::string row;
  char head[160];
  for (int k = 0; k < nbSamples; ++k) {
    const mPoint p = probe::along(p1, p2, probe::fraction(k, nbSamples));
    mEntity *e = nullptr;
    if (analysis) {
      probe::zeroGradients(grads, lawFields());
      e = analysis->evalFound(p, (*found)[k], values, grads);
    } else {
      e = locate(analysis, p, values, grads);
    }
    const int n = std::snprintf(head, sizeof head, "%d %g %g %g %g ", k + 1, time, p.x(), p.y(), p.z());
    // snprintf returns the length it would have written. The clamp keeps an error's negative
    // result at zero, and a truncated head at the 159 characters actually in the buffer.
    row.assign(head, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof head) - 1)));
    for (int i = 0; i < nbFields; ++i) {
      getIthFieldOfInterest(i, p, values, grads, out, time, e);
      for (int j = 0; j < sizes[i]; ++j) probe::appendExp(row, out[j]);
    }
    row.push_back('\n');
    std::fwrite(row.data(), 1, row.size(), f.get());
  }
}

// ---------------------------------------------------------------------------

DGSpaceTimeSensor::DGSpaceTimeSensor(const char *name, const mPoint &p1, const mPoint &p2,
                                     int nbSamples, double dt, int fieldIndex)
    : DGSensor(name, dt), p1(p1), p2(p2), nbSamples(nbSamples), fieldIndex(fieldIndex) {
  probe::truncate(this->name);
}

void DGSpaceTimeSensor::eval(DGAnalysis *analysis, int dim, int iter, double time) {
  (void)dim;
  (void)iter;
  if (!dowe(time)) return;
  probe::File f = probe::open(name, "a");
  if (!f) return;
  // Only the one field this sensor writes is checked for "errest".
  prepareErrest(*this, &fieldIndex, 1);

  double values[probe::kMaxValues];
  mVector grads[probe::kMaxValues];
  double out[probe::kMaxValues];
  std::string fieldName;
  for (int k = 0; k < nbSamples; ++k) {
    // Each located point gives a line "s time value", where s is the point's fraction along the
    // segment.
    const double s = probe::fraction(k, nbSamples);
    const mPoint p = probe::along(p1, p2, s);
    mEntity *e = locate(analysis, p, values, grads);
    if (!e) continue;
    const double v = sampleField(*this, fieldIndex, p, e, values, grads, out, time, fieldName);
    if (fieldName == "reflev")
      std::fprintf(f.get(), "%lf %lf %d\n", s, time, static_cast<int>(v));
    else
      std::fprintf(f.get(), "%lf %lf %12.5E\n", s, time, v);
  }
  // A blank line ends each time's block, separating the samples of successive evaluations.
  std::fputs("\n", f.get());
}

// ---------------------------------------------------------------------------

DGTresholdLineSensor::DGTresholdLineSensor(const char *name, int fieldIndex, const mPoint &p1,
                                           const mPoint &p2, int nbSamples, double threshold,
                                           double dt)
    : DGSensor(name, dt), fieldIndex(fieldIndex), p1(p1), p2(p2), nbSamples(nbSamples),
      threshold(threshold) {
  // The file is truncated at construction, and eval appends to it only when a crossing is found.
  probe::File f = probe::open(this->name, "w");
  if (f) std::fprintf(f.get(), "\n# evaluation of a treshold line sensor\n");
}

void DGTresholdLineSensor::eval(DGAnalysis *analysis, int dim, int iter, double time) {
  (void)dim;
  (void)iter;
  if (!dowe(time)) return;
  probe::File f = probe::open(name, "a");
  if (!f) return;
  const int nbFields = lawFields();
  // A field index outside the law's fields or the buffers writes nothing. Without a law, the bound
  // is kMaxValues.
  if (fieldIndex < 0 || fieldIndex >= nbFields || fieldIndex >= probe::kMaxValues) return;

  double values[probe::kMaxValues];
  mVector grads[probe::kMaxValues];
  double previous = 0.0;
  int found = 0;
  for (int k = 0; k < nbSamples; ++k) {
    const mPoint p = probe::along(p1, p2, probe::fraction(k, nbSamples));
    if (!locate(analysis, p, values, grads)) continue;
    const double v = values[fieldIndex];
    if (++found > 1) {
      const double u = previous;
      // A crossing needs the previous located value strictly on one side of the threshold and the
      // current one strictly on the other. With threshold 1, values 0.5 then 1.5 give a crossing
      // at the second point, but 0.5, 1.0, 1.5 give none, since the sample equal to the threshold
      // breaks both pairs.
      if ((u < threshold && threshold < v) || (u > threshold && threshold > v)) {
        std::fprintf(f.get(), "%12.5E %12.5E %12.5E %12.5E\n", time, p.x(), p.y(), p.z());
        // Only the first crossing along the segment is written, at the later point of the pair. No
        // line at all is written when none is found.
        return;
      }
    }
    previous = v;
  }
}
