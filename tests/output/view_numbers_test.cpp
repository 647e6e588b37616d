// Numbers of view files: every coordinate and value as "%g" writes it, also
// when many different numbers and many repeats of them follow one another
// (the writer keeps the text of recent numbers).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "GmshProcessor.h"
#include "views_fixture.h"

namespace {

std::string g(double x) {
  if (!std::isfinite(x)) x = x < 0 ? -kNonFiniteSubstitute : kNonFiniteSubstitute;
  char text[64];
  std::snprintf(text, sizeof text, "%g", x);
  return text;
}

}  // namespace

TEST(ViewNumbers, ManyNumbersAndRepeatsAreWrittenAsPercentG) {
  viewtest::TempDir dir;
  // Numbers of every shape: 20000 distinct ones (more than any cache holds),
  // each written again a little later, negative ones, tiny and huge ones,
  // and numbers that are not finite.
  std::vector<double> numbers;
  for (int i = 0; i < 20000; ++i) {
    const double x = (i % 2 ? -1.0 : 1.0) * std::pow(10.0, (i % 41) - 20) * (1.0 + i / 7.0);
    numbers.push_back(x);
    if (numbers.size() >= 9) numbers.push_back(numbers[numbers.size() - 9]);
  }
  numbers.push_back(std::numeric_limits<double>::infinity());
  numbers.push_back(-std::numeric_limits<double>::infinity());
  numbers.push_back(std::nan(""));
  numbers.push_back(0.0);
  numbers.push_back(-0.0);
  numbers.push_back(1e300);
  numbers.push_back(123456.5);
  numbers.push_back(0.0001);
  numbers.push_back(0.00001);
  while (numbers.size() % 12) numbers.push_back(0.5);

  // Triangles with three values: 12 numbers a line.
  std::string want = "View \"n\" {\n";
  GmshProcessor p;
  p.openFile("n.pos");
  p.startView("n");
  for (std::size_t k = 0; k < numbers.size(); k += 12) {
    const double *q = &numbers[k];
    const double x[3] = {q[0], q[3], q[6]}, y[3] = {q[1], q[4], q[7]}, z[3] = {q[2], q[5], q[8]};
    p.addDrawable(GmshDrawable::ST, 1, x, y, z, q + 9);
    want += "ST (";
    for (int i = 0; i < 9; ++i) {
      if (i) want += ',';
      want += g(q[i]);
    }
    want += "){" + g(q[9]) + "," + g(q[10]) + "," + g(q[11]) + "};\n";
  }
  p.endView();
  p.closeFile();
  want += "};\n";
  EXPECT_EQ(viewtest::readFile("n.pos"), want);
}
