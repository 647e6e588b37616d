// Fatal paths of the discrete-velocity law's reading and set-up: each ends
// the process with status 1 after a message naming the cause (the file, the
// bad line or the inconsistent parameters).

#include "dvm_fixture.h"

#include <map>
#include <ostream>
#include <string>
#include <unistd.h>

namespace {

struct FatalCase {
  const char* name;
  std::map<int, std::string> replace;  // lines of two_species_2d.in replaced
  int keep;                            // keep only the first lines (0: all)
  bool noFile;                         // no "param.in" at all
  int dim;                             // mesh dimension given to the set-up
  const char* message;                 // regular expression of the message
};

void PrintTo(const FatalCase& c, std::ostream* os) { *os << c.name; }

class DvmFatalDeathTest : public DvmTest, public ::testing::WithParamInterface<FatalCase> {};

TEST_P(DvmFatalDeathTest, EndsWithStatusOneAndItsMessage)
{
  const FatalCase& c = GetParam();
  if (!c.noFile) install("two_species_2d.in", c.replace, c.keep);
  EXPECT_EXIT(
      {
        dup2(2, 1);
        ScalarLawALE law;
        law.readScalarLawALE();
        law.writeScalarLawALE();
        law.setupScalarLawALE(c.dim);
        std::printf("set-up completed\n");
        std::fflush(stdout);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(1), c.message);
}

const FatalCase kFatalCases[] = {
    {"Version", {{1, "2.00001"}}, 0, false, 2,
     "ScalarLawALE: Fatal error:\n  version numbers of code and input file param.in disagree!\n"
     "  ver .param.in. = 2.000010, vercode = 2.000000\n"},
    {"VersionNotANumber", {{1, "two"}}, 0, false, 2, "version numbers of code and input file"},
    {"MissingFile", {}, 0, true, 2, "ScalarLawALE: Fatal error:\n  cannot open input file param.in"},
    {"MalformedLine", {{3, "4 x 1"}}, 0, false, 2,
     "ScalarLawALE: Fatal error:\n  bad line 3 of param.in: \"4 x 1\""},
    {"ShortLine", {{12, "0.5"}}, 0, false, 2, "bad line 12 of param.in"},
    {"TruncatedFile", {}, 12, false, 2, "ScalarLawALE: Fatal error:\n  param.in ends before line 13"},
    {"BoundNotANumber", {{6, "1.0 nan 0.0"}}, 0, false, 2,
     "bad line 6 of param.in: \"1.0 nan 0.0\""},
    {"InfiniteRate", {{11, "inf 0.2"}}, 0, false, 2, "bad line 11 of param.in"},
    {"InfinitePeriod", {{17, "0.0625 -1e999"}}, 0, false, 2, "bad line 17 of param.in"},
    // Below the smallest double: strtod reads 0, a rate or period not given.
    {"RateBelowTheSmallestDouble", {{11, "1e-400 0.2"}}, 0, false, 2, "bad line 11 of param.in"},
    {"PeriodBelowTheSmallestDouble", {{17, "0.0625 2e-324"}}, 0, false, 2, "bad line 17 of param.in"},
    // A value cut short by what follows it ran with its first part: the
    // inflow concentration 1,5 as 1, the velocity kind 1.5 as 1.
    {"DecimalComma", {{8, "0.8 1,5         cini ctopin (species 1)"}}, 0, false, 2,
     "bad line 8 of param.in: \"0.8 1,5 "},
    // A NUL byte ended the line's text unseen: the version line of a file
    // saved as UTF-16 read as 0 ("version numbers ... disagree"), and a
    // concentration 1.59 cut by one ran as 1.5.
    {"Utf16Version", {{1, std::string("\xFF\xFE" "2\0.\0" "0\0", 8)}}, 0, false, 2,
     "ScalarLawALE: Fatal error:\n  line 1 of param.in holds a NUL byte: not text"},
    {"NulInAValue", {{8, std::string("0.8 1.5\0" "9", 9)}}, 0, false, 2,
     "line 8 of param.in holds a NUL byte"},
    // The Maxwellian divides by the reference speed: 0 ran to a start that
    // is not finite, with no word of param.in. A negative concentration
    // made densities below 0 and ran with status 0.
    {"ZeroReferenceSpeed", {{9, "2.0 0.0"}}, 0, false, 2,
     "ScalarLawALE: Fatal error:\n  line 9 of param.in: the reference speed vrefi must be positive: \"2.0 0.0\""},
    {"NegativeReferenceConcentration", {{7, "-1.0 1.0"}}, 0, false, 2,
     "line 7 of param.in: the reference concentration crefi must not be negative"},
    {"NegativeStart", {{8, "-0.8 1.5"}}, 0, false, 2,
     "line 8 of param.in: the concentrations cini and ctopin must not be negative"},
    {"NegativeTop", {{10, "0.3 -0.25"}}, 0, false, 2,
     "line 10 of param.in: the concentrations cini and ctopin must not be negative"},
    // The wall's coverage is a fraction of its sites and its rates are not
    // negative: a start of 4 (for 0.4) or a negative rate ran with status 0.
    {"NegativeRate", {{13, "0.75 -0.125"}}, 0, false, 2,
     "line 13 of param.in: the rates gam2f and gam2b must not be negative: \"0.75 -0.125\""},
    {"NegativeAdsorptionRate", {{12, "-0.5 0.25"}}, 0, false, 2,
     "line 12 of param.in: the rates gam1f and gam1b must not be negative"},
    {"CoverageAboveOne", {{14, "4.0 2.0"}}, 0, false, 2,
     "line 14 of param.in: the initial coverage theta0 must lie in \\[0, 1\\]"},
    {"NegativeCoverage", {{14, "-0.4 2.0"}}, 0, false, 2,
     "line 14 of param.in: the initial coverage theta0 must lie in"},
    {"NegativeFactor", {{14, "0.4 -2.0"}}, 0, false, 2,
     "line 14 of param.in: the factor prefac must not be negative"},
    {"FractionForAnInteger", {{4, "2 2 1.5"}}, 0, false, 2, "bad line 4 of param.in"},
    {"Unit", {{11, "0.1 0.2s"}}, 0, false, 2, "bad line 11 of param.in"},
    {"NoSpecies", {{2, "0 11 2 2"}}, 0, false, 2, "bad line 2 of param.in"},
    {"ZeroNodes", {{3, "4 0 1"}}, 0, false, 2, "bad line 3 of param.in"},
    {"TooManyVelocities", {{3, "16 16 1"}}, 0, false, 2, "too many velocities: K = 512, at most 256"},
    {"MeshDimension", {}, 0, false, 3,
     "Fatal error: dimension information should agree:\n  dim = 3, ndimpos = 2\n"},
    {"OddNodeCount", {{3, "3 4 1"}}, 0, false, 2,
     "Fatal error in gauher: n must be an even, positve integer!\n"
     "Problem with gauher, status = -1\n"
     "ScalarLawALE: Fatal error:\nProblem with gauherqm, status = -1\n"},
    {"VelocityKind", {{4, "2 2 2"}}, 0, false, 2, "Fatal error: undefined iveltype = 2\n"},
    {"VelocityDimension", {{4, "2 4 1"}}, 0, false, 2,
     "Fatal error: ndimvel must be 2 or 3, ndimvel = 4\n"},
    {"ThirdDirectionIn2D", {{3, "4 4 2"}}, 0, false, 2,
     "Fatal error: K3 must be 1 for 2-D case:\n  ndimvel = 2, K3 = 2\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, DvmFatalDeathTest, ::testing::ValuesIn(kFatalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The control case of the table: the unmodified file sets up and the process
// goes on (status 0 from the statement's own exit).
TEST_F(DvmTest, UnmodifiedFileSetsUp)
{
  install("two_species_2d.in");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        ScalarLawALE law;
        law.readScalarLawALE();
        law.setupScalarLawALE(2);
        std::printf("set-up completed\n");
        std::fflush(stdout);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "set-up completed");
}

}  // namespace
