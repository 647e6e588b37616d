/*
 * Builds each sensor kind with new and returns it, passing the arguments straight to its
 * constructor; the norm type is cast to DGNormSensor::Type on the way. The integration sensor's
 * construction is wrapped so that a mesh reader's mException, thrown by pointer or by value, comes
 * out as a std::string naming both the sensor's file and its mesh file. The warning helper prints
 * only when the period is zero or less, and NaN also fails the test.
 */
#include "SensorKinds.h"

#include <cstdio>
#include <string>

#include "DGSensor.h"
#include "IntegrationSensor.h"
#include "LineSensors.h"
#include "NormSensor.h"
#include "PointSensors.h"
#include "TecplotSensor.h"
#include "mException.h"

using KORA::mPoint;

DGSensor *makeLineSensor(const char *fileName, const mPoint &p1, const mPoint &p2, int nbPoints,
                         double period) {
  return new DGLineSensor(fileName, p1, p2, nbPoints, period);
}

DGSensor *makeLineSensorTecplot(const char *fileName, const mPoint &p1, const mPoint &p2,
                                int nbPoints, double period, const char *title) {
  return new DGLineSensorTecplot(fileName, p1, p2, nbPoints, period, title);
}

DGSensor *makeQuadrangleSensorTecplot(const char *fileName, const mPoint &p1, const mPoint &p2,
                                      const mPoint &p3, const mPoint &p4, int n1, int n2,
                                      double period, const char *title) {
  return new DGQuadrangleSensorTecplot(fileName, p1, p2, p3, p4, n1, n2, period, title);
}

DGSensor *makeNormSensor(const char *fileName, int normType, double period, int field) {
  return new DGNormSensor(fileName, static_cast<DGNormSensor::Type>(normType), period, field);
}

DGSensor *makeTecplotMesh(const char *fileName, double period) {
  return new DGTecplotmesh(fileName, period);
}

DGSensor *makeIntegrationSensor(const char *fileName, double period, const char *meshFileName,
                                bool asImport) {
  // The reader's error names no file, or names it without the sensor: the
  // run's own mesh, read fine just before, would be taken for the culprit.
  const auto unreadable = [&](const std::string &why) {
    // A null name reads as empty text, and an empty reason adds no colon: sensor "a.plt" with mesh
    // "m.msh" and reason "bad" gives "... a.plt: cannot read its mesh file m.msh: bad".
    return std::string("the integration sensor ") + (fileName ? fileName : "") + ": cannot read its mesh file " +
        (meshFileName ? meshFileName : "") + (why.empty() ? std::string() : ": " + why);
  };
  try {
    return new DGIntegrationSensor(fileName, period, meshFileName, asImport);
  } catch (KORA::mException *e) {
    const std::string why = e->getText();
    delete e;
    throw unreadable(why);
  } catch (const KORA::mException &e) {
    throw unreadable(e.getText());
  }
}

void warnViewsAtEveryStep(int problem, const char *name, double period) {
  if (period > 0.0) return;
  std::printf("Warning: the output period (-outputdt, GmshSampleRate) is %g: problem %d writes its Gmsh "
              "views \"%s\" at every step\n",
              period, problem, name);
}
