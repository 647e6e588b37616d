/*
 * Writes Gmsh view files for this sensor. On each due sample, eval walks the enabled fields of
 * interest and opens one file per field, named by viewFileName. The analysis then exports the face
 * view into it, plus a volume view when the mesh has regions, and the file is closed. Filters
 * added to the single processor apply to every later file.
 */
#include "DGGmshSensor.h"

#include "DGAnalysis.h"
#include "DGParameters.h"
#include "GlobalParamManager.h"
#include "Value.h"
#include "mMesh.h"

// A non-positive flags count gives an empty flag vector, so no field is ever written.
DGGmshSensor::DGGmshSensor(const char *name, double dt, bool enable, int flags)
    : DGSensor(name, dt), processor(std::make_unique<GmshProcessor>(GmshProcessor::DEFAULT)),
      enabled(flags > 0 ? flags : 0, enable) {}

DGGmshSensor::~DGGmshSensor() = default;

void DGGmshSensor::enable_field_of_interest(int i, bool enable) {
  if (i >= 0 && i < nbFlags()) enabled[i] = enable;
}

void DGGmshSensor::filter_for_range(double min, double max) {
  processor->addFilter(new GmshRangeFilter(min, max));
}

std::string DGGmshSensor::viewFileName(int sample, const std::string &fieldName) const {
  const std::string &dir = GlobalParamManager::Instance()->parameters->general.chunkSpace;
  // Example: name "s", sample 3, field "rho" gives "<dir>/s-sample3rho.pos", with no separator
  // before the field name.
  return dir + "/" + name + "-sample" + std::to_string(sample) + fieldName + ".pos";
}

void DGGmshSensor::eval(DGAnalysis *analysis, int dim, int iter, double time) {
  (void)dim;
  (void)iter;
  // dowe has already advanced count, so the first sample writes number 1.
  if (!dowe(time)) return;
  current = this;
  if (!analysis) return;
  const KORA::mMesh *mesh = GlobalParamManager::Instance()->mesh;
  const bool hasRegions = mesh && mesh->size(3) != 0;
  const int nbFields = getNbFieldsOfInterest();
  // Fields beyond the flag count have no flag to enable them, so the loop stops at the smaller
  // count.
  for (int i = 0; i < nbFields && i < nbFlags(); ++i) {
    if (!enabled[i]) continue;
    int size = 0;
    std::string fieldName;
    getNameAndSize(i, size, fieldName);
    const std::string file = viewFileName(count, fieldName);
    processor->openFile(file.c_str());
    analysis->exportGmsh(*processor, fieldName.c_str(), i);
    if (hasRegions) analysis->exportGmsh_Volume(*processor, fieldName.c_str(), i);
    // A view holding values that a function of the parameter file could not
    // give is not kept (the run stops on the failure).
    if (Value_FailurePending()) {
      // The failing file is dropped and the remaining fields of this sample are skipped.
      processor->abandonFile();
      return;
    }
    processor->closeFile();
  }
}
