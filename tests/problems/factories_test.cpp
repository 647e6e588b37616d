// The factories that pick the estimator, the limiter, the law and the
// sensors of a run by number.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../common/temp_dir.h"
#include "DGAnalysis.h"
#include "DGErrorEstimators.h"
#include "DGGmshSensor.h"
#include "DGLimiters.h"
#include "DGParameters.h"
#include "DGSensor.h"
#include "Euler.h"
#include "Examples.h"
#include "NavierStokes.h"
#include "BurgersLaw.h"
#include "ScalarLaw.h"

namespace {

DGParameters withNumbers(int problem, int sub = 1) {
  DGParameters p;
  p.general.problem = problem;
  p.general.subProblem = sub;
  return p;
}

TEST(Factories, ErrorEstimatorByNumber) {
  struct Case {
    int number;
    bool (*is)(DGErrorEstimator *);
  };
  const Case cases[] = {
      {1, [](DGErrorEstimator *e) { return dynamic_cast<DGErrorEstimatorGrad *>(e) != nullptr; }},
      {2, [](DGErrorEstimator *e) { return dynamic_cast<DGErrorEstimatorJump *>(e) != nullptr; }},
      {3, [](DGErrorEstimator *e) { return dynamic_cast<DGErrorEstimatorHD *>(e) != nullptr; }},
      {4, [](DGErrorEstimator *e) { return dynamic_cast<DGErrorEstimatorVort2d *>(e) != nullptr; }},
      {1000, [](DGErrorEstimator *e) {
         return dynamic_cast<DGErrorEstimatorHigherOrderGrads *>(e) != nullptr;
       }},
  };
  DGParameters p;
  EXPECT_EQ(p.general.errest, 1) << "the default is the gradient estimator";
  for (const Case &c : cases) {
    p.general.errest = c.number;
    std::unique_ptr<DGErrorEstimator> e(BuildErrorEstimator(p));
    ASSERT_NE(e, nullptr) << c.number;
    EXPECT_TRUE(c.is(e.get())) << c.number;
  }
  for (int none : {0, 5, -1, 999}) {
    p.general.errest = none;
    EXPECT_EQ(BuildErrorEstimator(p), nullptr) << none;
  }
}

TEST(Factories, LimiterByNumber) {
  DGParameters p;
  EXPECT_EQ(p.general.limiter, 0);
  EXPECT_EQ(BuildLimiter(p), nullptr);
  for (int none : {6, -1}) {
    p.general.limiter = none;
    EXPECT_EQ(BuildLimiter(p), nullptr) << none;
  }
  p.general.limiter = 1;
  testing::internal::CaptureStdout();
  std::unique_ptr<DGLimiter> barth(BuildLimiter(p));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "barth limiter\n");
  EXPECT_NE(dynamic_cast<DGBarthLimiter *>(barth.get()), nullptr);

  p.general.limiter = 3;
  std::unique_ptr<DGLimiter> physical(BuildLimiter(p));
  auto *ph = dynamic_cast<DGPhysicalLimiter *>(physical.get());
  ASSERT_NE(ph, nullptr);
  EXPECT_EQ(ph->lowerBound, 0.3);
  EXPECT_EQ(ph->upperBound, 3.0);
  EXPECT_FALSE(ph->needStencilAverages());

  for (int moment : {2, 4}) {
    p.general.limiter = moment;
    std::unique_ptr<DGLimiter> m(BuildLimiter(p));
    EXPECT_NE(dynamic_cast<DGMomentLimiterRegularCube *>(m.get()), nullptr) << moment;
  }
  p.general.limiter = 5;
  std::unique_ptr<DGLimiter> tovu(BuildLimiter(p));
  EXPECT_NE(dynamic_cast<DGTovuLimiter *>(tovu.get()), nullptr);
}

TEST(Factories, LawByProblemNumber) {
  struct Case {
    int problem, sub, dim;
    int fields;
    bool (*is)(ConservationLaw *);
  };
  auto euler2 = [](ConservationLaw *l) { return dynamic_cast<Euler2d *>(l) != nullptr; };
  auto exact2 = [](ConservationLaw *l) {
    return dynamic_cast<Euler2dExactRiemann *>(l) != nullptr;
  };
  auto euler3 = [](ConservationLaw *l) { return dynamic_cast<Euler3d *>(l) != nullptr; };
  auto ns2 = [](ConservationLaw *l) { return dynamic_cast<NavierStokes2d *>(l) != nullptr; };
  auto burgers = [](ConservationLaw *l) { return dynamic_cast<BurgersLaw *>(l) != nullptr; };
  const Case cases[] = {
      {3, 1, 2, 4, exact2},   {3, 1, 3, 5, euler3},  {5, 1, 2, 4, euler2},
      {5, 1, 3, 5, euler3},   {6, 1, 2, 4, exact2},  {6, 1, 3, 5, euler3},
      {9, 1, 2, 4, ns2},      {10, 1, 2, 4, ns2},    {12, 1, 2, 5, ns2},
      {13, 1, 2, 4, exact2},  {13, 1, 3, 5, euler3}, {14, 1, 2, 1, burgers},
      {15, 2, 3, 4, exact2},  {16, 0, 2, 4, exact2}, {16, 9, 3, 5, euler3},
      {17, 1, 2, 4, exact2},  {18, 2, 2, 4, exact2},
  };
  for (const Case &c : cases) {
    DGParameters p = withNumbers(c.problem, c.sub);
    testing::internal::CaptureStdout();
    std::unique_ptr<ConservationLaw> law(BuildConservationLaw(c.dim, p));
    testing::internal::GetCapturedStdout();
    ASSERT_NE(law, nullptr) << c.problem;
    EXPECT_TRUE(c.is(law.get())) << "problem " << c.problem << " dim " << c.dim;
    EXPECT_EQ(law->nbFields(), c.fields) << "problem " << c.problem << " dim " << c.dim;
    EXPECT_NE(law->getFarField(), nullptr);
  }
}

TEST(Factories, ScalarProblemAsksItsQuestionOnStandardInput) {
  DGParameters p = withNumbers(8);
  p.general.alpha = 4.0;
  std::istringstream answer("2\n");
  std::streambuf *saved = std::cin.rdbuf(answer.rdbuf());
  testing::internal::CaptureStdout();
  std::unique_ptr<ConservationLaw> law(BuildConservationLaw(2, p));
  const std::string out = testing::internal::GetCapturedStdout();
  std::cin.rdbuf(saved);
  // The question, then the advection-diffusion law's own line.
  EXPECT_EQ(out, "do you want scalar law (1) or a d (2)  axi(3) ? : alpha = 4.000000\n");
  auto *ad = dynamic_cast<advectionDiffusion *>(law.get());
  ASSERT_NE(ad, nullptr);
  EXPECT_EQ(ad->getAlpha(), 4.0);
}

TEST(Factories, ProblemNumbersWithoutALawStopWithAMessage) {
  for (int problem : {1, 2, 4, 7, 19, 1111, -3}) {
    DGParameters p = withNumbers(problem);
    try {
      BuildConservationLaw(2, p);
      ADD_FAILURE() << problem;
    } catch (const std::string &msg) {
      EXPECT_EQ(msg.rfind("problem " + std::to_string(problem) + ": ", 0), 0u) << msg;
    }
  }
  // Sub-problems outside a set-up's range are refused the same way, with
  // the sub-problem named.
  for (auto [problem, sub] : {std::pair{15, 3}, {16, 10}, {18, 0}}) {
    DGParameters p = withNumbers(problem, sub);
    try {
      BuildConservationLaw(2, p);
      ADD_FAILURE() << problem;
    } catch (const std::string &msg) {
      EXPECT_EQ(msg.rfind("problem " + std::to_string(problem) + " (", 0), 0u) << msg;
      EXPECT_NE(msg.find("unknown sub-problem " + std::to_string(sub) + " (-subproblem "),
                std::string::npos) << msg;
    }
  }
}

// The isentropic vortex is periodic in x and y: its set-up is refused on a
// mesh of another dimension, naming the problem and the mesh's dimension.
// The quasi-two-dimensional set-ups (15, 18) still build on 3-D meshes.
TEST(Factories, TwoDimensionalSetUpsOnThreeDimensionalMeshes) {
  DGParameters vortex = withNumbers(17);
  try {
    BuildConservationLaw(3, vortex);
    ADD_FAILURE();
  } catch (const std::string &msg) {
    EXPECT_EQ(msg.rfind("problem 17 (isentropic vortex", 0), 0u) << msg;
    EXPECT_NE(msg.find("needs a two-dimensional mesh; the mesh is 3-dimensional"),
              std::string::npos) << msg;
  }
  EXPECT_NE(std::unique_ptr<ConservationLaw>(BuildConservationLaw(2, vortex)), nullptr);
  for (int problem : {15, 18}) {
    DGParameters p = withNumbers(problem, 1);
    EXPECT_NE(std::unique_ptr<ConservationLaw>(BuildConservationLaw(3, p)), nullptr) << problem;
  }
}

// The external viscous flow divides by its Reynolds and Prandtl numbers:
// zero, negative or non-finite numbers are refused by option; the numbers
// of the default run and any positive ones build the law.
TEST(Factories, ViscousFlowRefusesReynoldsAndPrandtlNumbersThatAreNotPositive) {
  struct Case {
    double reynolds, prandtl;
    const char *shows;  // null: built
  };
  const Case cases[] = {
      {100, 1, nullptr},
      {1e-3, 0.72, nullptr},
      {0, 1, "problem 9: the number given by -reynolds must be positive (got 0)"},
      {-1, 1, "problem 9: the number given by -reynolds must be positive (got -1)"},
      {100, 0, "problem 9: the number given by -prandlt must be positive (got 0)"},
      {100, -0.5, "problem 9: the number given by -prandlt must be positive (got -0.5)"},
      {INFINITY, 1, "problem 9: the number given by -reynolds must be positive (got inf)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.reynolds) + " " + std::to_string(c.prandtl));
    DGParameters p = withNumbers(9);
    p.general.reynolds = c.reynolds;
    p.general.prandtl = c.prandtl;
    std::string what;
    testing::internal::CaptureStdout();
    try {
      delete BuildConservationLaw(2, p);
    } catch (const std::string &text) {
      what = text;
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(what, c.shows ? c.shows : "");
  }
}

// The numbers that set the initial state of the viscous flows: problem 9's
// stream has the pressure 1/(1.96 M), positive only for a positive -mach;
// the convection set-ups start at the pressure (1 - y) q, positive below
// y = 1 only for a positive -quorl, and scale their viscosity by the Prandtl
// number, which a negative number turns into a negative viscosity. Such
// numbers are refused by option; zero viscosity (Prandtl 0 in the
// convection form) and positive numbers build the law.
TEST(Factories, ViscousFlowsRefuseNumbersThatMakeTheStateOrViscosityUnphysical) {
  struct Case {
    int problem;
    double mach, quorl, prandtl;
    const char *shows;  // null: built
  };
  const Case cases[] = {
      {9, 3, 100, 1, nullptr},
      {9, 0.007, 100, 1, nullptr},
      {9, 0, 100, 1, "problem 9: the number given by -mach must be positive (got 0)"},
      {9, -1, 100, 1, "problem 9: the number given by -mach must be positive (got -1)"},
      {10, 3, 100, 1, nullptr},
      {10, 3, 1e-3, 0, nullptr},
      {12, 3, 100, 0.72, nullptr},
      {10, 3, 0, 1, "problem 10: the number given by -quorl must be positive (got 0)"},
      {12, 3, -5, 1, "problem 12: the number given by -quorl must be positive (got -5)"},
      {10, 3, 100, -1, "problem 10: the number given by -prandlt must not be negative (got -1)"},
      {12, 3, 100, -0.5,
       "problem 12: the number given by -prandlt must not be negative (got -0.5)"},
      {12, 3, 100, NAN, "problem 12: the number given by -prandlt must not be negative (got nan)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.problem) + " mach " + std::to_string(c.mach) + " quorl " +
                 std::to_string(c.quorl) + " prandtl " + std::to_string(c.prandtl));
    DGParameters p = withNumbers(c.problem);
    p.general.mach = c.mach;
    p.general.quorl = c.quorl;
    p.general.prandtl = c.prandtl;
    std::string what;
    testing::internal::CaptureStdout();
    try {
      std::unique_ptr<ConservationLaw> law(BuildConservationLaw(2, p));
      if (!c.shows) {
        // The convection form of problem 12 carries the concentration.
        EXPECT_EQ(law->nbFields(), c.problem == 12 ? 5 : 4);
      }
    } catch (const std::string &text) {
      what = text;
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(what, c.shows ? c.shows : "");
  }
}

// Problems 3 and 6 start a shock of Mach number -mach into gas at rest. The
// Rankine-Hugoniot relations compress the gas behind a shock only for a
// number of 1 or more (density ratio (g+1) M^2 / ((g-1) M^2 + 2) = 1 at M = 1);
// below 1 they give an expansion shock that no flow holds, and M = 0 no
// state at all: refused by option, in two and three dimensions.
TEST(Factories, ShockProblemsRefuseMachNumbersBelowOne) {
  struct Case {
    int problem;
    double mach;
    const char *got;  // null: built
  };
  const Case cases[] = {
      {3, 3, nullptr},   {6, 3, nullptr},    {3, 1, nullptr},      {6, 1.5, nullptr},
      {3, 0, "0"},       {6, 0, "0"},        {3, 0.5, "0.5"},      {6, 0.999, "0.999"},
      {3, -3, "-3"},     {6, -3, "-3"},      {3, NAN, "nan"},      {6, INFINITY, "inf"},
  };
  for (int dim : {2, 3})
    for (const Case &c : cases) {
      SCOPED_TRACE(std::to_string(c.problem) + " mach " + std::to_string(c.mach) + " dim " +
                   std::to_string(dim));
      DGParameters p = withNumbers(c.problem);
      p.general.mach = c.mach;
      p.general.angle = 60;
      std::string what;
      testing::internal::CaptureStdout();
      try {
        std::unique_ptr<ConservationLaw> law(BuildConservationLaw(dim, p));
        EXPECT_EQ(law->nbFields(), dim + 2);
      } catch (const std::string &text) {
        what = text;
      }
      testing::internal::GetCapturedStdout();
      const std::string expected =
          c.got ? "problem " + std::to_string(c.problem) +
                      ": the number given by -mach is the Mach number of the shock and must be 1 "
                      "or more (got " + c.got + ")"
                : "";
      EXPECT_EQ(what, expected);
    }
}

// Names and periods of the sensors that AddSensors gives a problem; the
// sensors are deleted afterwards (the analysis does not own them).
struct Added {
  std::vector<std::string> names;
  std::vector<double> periods;
};

Added sensorsOf(DGParameters &p) {
  DGAnalysis analysis;
  AddSensors(&analysis, p);
  AddTrackers(&analysis, p);
  EXPECT_TRUE(analysis.trackers.empty());
  Added a;
  for (DGSensor *s : analysis.sensors) {
    a.names.push_back(s->getName());
    a.periods.push_back(s->getDt());
    delete s;
  }
  return a;
}

using Names = std::vector<std::string>;

TEST(Factories, SensorsByProblemAndOutputPeriod) {
  struct Case {
    int problem;
    double period;
    Names names;
  };
  const Case cases[] = {
      {0, 0.1, {}},
      {3, -1.0, {"rm"}},
      {5, 0.1, {"rt", "rt", "rt"}},
      {6, 0.0, {}},
      {6, 0.2, {"dmr"}},
      {8, -1.0, {"scalar.dat", "scalar"}},
      {9, 0.0, {"ns.dat", "ns"}},
      {9, -0.1, {"ns.dat"}},
      {10, 0.0, {"convection"}},
      {12, -0.5, {}},
      {11, 0.0, {"fsm"}},
      {13, 0.0, {}},
      {13, 0.3, {"muzzle"}},
      {14, -2.0, {"t1.dat", "t2.dat", "burgers"}},
      {15, 0.0, {}},
      {15, 0.1, {"fourdiscontinuities"}},
      {1111, 0.1, {"fourdiscontinuities"}},
      {17, 0.1,
       {"IsentropicVertex.plt", "CenterLine.plt", "Energie.plt", "Mass.plt", "Momentum.plt",
        "L1Norm.plt", "LinfNorm.plt", "vortex"}},
      {17, 0.0,
       {"IsentropicVertex.plt", "CenterLine.plt", "Energie.plt", "Mass.plt", "Momentum.plt",
        "L1Norm.plt", "LinfNorm.plt"}},
      {18, 0.1, {"StreamCollisiontec.dat"}},
  };
  for (const Case &c : cases) {
    DGParameters p = withNumbers(c.problem);
    p.general.outputDt = c.period;
    p.time.tend = 2.0;
    const Added a = sensorsOf(p);
    EXPECT_EQ(a.names, c.names) << "problem " << c.problem << " period " << c.period;
    if (c.problem == 3) {
      EXPECT_EQ(a.periods, std::vector<double>{0.01});
    } else if (c.problem == 9) {
      EXPECT_EQ(a.periods.front(), 0.5);
    } else if (c.problem == 17 && c.period > 0) {
      // The Gmsh views of density and density error come last, at the output period.
      EXPECT_EQ(a.periods, (std::vector<double>{0.1, 2.0, 0.2, 0.2, 0.2, 0.2, 0.2, c.period}));
    } else if (c.problem == 18) {
      EXPECT_EQ(a.periods, std::vector<double>{0.2});
    }
  }
}

TEST(Factories, ShockTubeIntegrationSensorReadsTheMeshOfTheWorkingDirectory) {
  dgtest::TempDir dir("factories");
  std::filesystem::copy_file(std::string(DG_TEST_DATA) + "/gmsh1_square.msh", "t.msh",
                             std::filesystem::copy_options::overwrite_existing);
  DGParameters p = withNumbers(16);
  testing::internal::CaptureStdout();
  const Added a = sensorsOf(p);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(a.names, Names{"integ_level.dat"});
  EXPECT_EQ(a.periods, std::vector<double>{0.1});
}

// Problems that read a file of their own beside the mesh stop, when it is
// missing (or is a directory), with a text naming the file, before anything
// is built: problem 11 its law's "param.in", problem 16 its sensor's "t.msh".
TEST(Factories, ProblemsThatNeedAFileNameItWhenItIsMissing) {
  namespace fs = std::filesystem;
  dgtest::TempDir scratch("dg-factories-missing-file");
  struct Case {
    int problem;
    const char *file;
    bool sensors;  // needed by the sensors (else by the law)
  };
  for (const Case c : {Case{11, "param.in", false}, Case{16, "t.msh", true}}) {
    for (bool asDirectory : {false, true}) {
      SCOPED_TRACE(std::to_string(c.problem) + (asDirectory ? " directory" : " missing"));
      if (asDirectory) fs::create_directory(c.file);
      DGParameters p = withNumbers(c.problem, 0);
      DGAnalysis analysis;
      std::string text;
      try {
        if (c.sensors)
          AddSensors(&analysis, p);
        else
          delete BuildConservationLaw(2, p);
      } catch (const std::string &t) {
        text = t;
      }
      EXPECT_NE(text.find("problem " + std::to_string(c.problem)), std::string::npos) << text;
      EXPECT_NE(text.find(std::string("\"") + c.file + "\""), std::string::npos) << text;
      EXPECT_TRUE(analysis.sensors.empty());
      fs::remove_all(c.file);
    }
  }
}

// A "t.msh" that is there but holds no mesh (empty, not a mesh file, nodes
// alone) read as a mesh without elements, and the sensor wrote zeros as if
// its disc missed the mesh, with status 0: it stops before the run, naming
// the file.
TEST(Factories, ShockTubeIntegrationMeshWithoutElementsIsRefused) {
  dgtest::TempDir scratch("dg-factories-empty-mesh");
  for (const char *text : {"", "not a mesh\n", "$NOD\n1\n1 0 0 0\n$ENDNOD\n$ELM\n0\n$ENDELM\n"}) {
    SCOPED_TRACE(text);
    std::ofstream("t.msh") << text;
    DGParameters p = withNumbers(16, 0);
    DGAnalysis analysis;
    std::string what;
    testing::internal::CaptureStdout();
    try {
      AddSensors(&analysis, p);
    } catch (const std::string &t) {
      what = t;
    }
    testing::internal::GetCapturedStdout();
    EXPECT_NE(what.find("its mesh file t.msh holds no triangles"), std::string::npos) << what;
    EXPECT_TRUE(analysis.sensors.empty());
  }
}

TEST(Factories, ProblemsWithoutSensorsStopWithAMessage) {
  for (int problem : {2, 1, 19}) {
    DGParameters p = withNumbers(problem);
    DGAnalysis analysis;
    try {
      AddSensors(&analysis, p);
      ADD_FAILURE() << problem;
    } catch (const std::string &msg) {
      EXPECT_EQ(msg.rfind("problem " + std::to_string(problem) + ": ", 0), 0u) << msg;
    }
    EXPECT_TRUE(analysis.sensors.empty());
  }
}

TEST(Factories, GmshSensorsSwitchOnTheirFields) {
  DGParameters p = withNumbers(13);
  p.general.outputDt = 0.1;
  DGAnalysis analysis;
  AddSensors(&analysis, p);
  ASSERT_EQ(analysis.sensors.size(), 1u);
  auto *g = dynamic_cast<DGGmshSensor *>(analysis.sensors.front());
  ASSERT_NE(g, nullptr);
  for (int i = 0; i < DGGmshSensor::kNbFlags; ++i)
    EXPECT_EQ(g->isFieldEnabled(i), i == 0 || i == 4 || i == 5 || i == 7) << i;
  delete g;

  DGParameters rt = withNumbers(5);
  DGAnalysis a2;
  AddSensors(&a2, rt);
  const int fields[] = {0, 1, 9};
  int k = 0;
  for (DGSensor *s : a2.sensors) {
    auto *gs = dynamic_cast<DGGmshSensor *>(s);
    ASSERT_NE(gs, nullptr);
    for (int i = 0; i < DGGmshSensor::kNbFlags; ++i)
      EXPECT_EQ(gs->isFieldEnabled(i), i == fields[k]) << i;
    ++k;
    delete s;
  }
}

}  // namespace
