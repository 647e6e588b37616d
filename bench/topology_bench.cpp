// The model topology pass after a mesh read, and the read itself, on a ".msh"
// file named by DG_BENCH_MESH or, without it, on a triangulated square of
// about one million triangles with its four sides as line records.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "KORA_Util.h"
#include "mMesh.h"

using namespace KORA;

namespace {

// Cells per side of the square: 708·708·2 = 1,002,528 triangles plus 4·708 = 2832 side lines.
const int N = 708;

void writeSquare(const std::string& name) {
  std::ofstream out(name);
  const int nv = (N + 1) * (N + 1);
  // Ids run row by row from 1. Example: (0,0) is 1 and (N,N) is (N+1)² = 502,681.
  auto id = [](int i, int j) { return j * (N + 1) + i + 1; };
  out << "$NOE\n" << nv << '\n';
  for (int j = 0; j <= N; ++j)
    for (int i = 0; i <= N; ++i) out << id(i, j) << ' ' << double(i) / N << ' ' << double(j) / N << " 0\n";
  // The element count must match the records below: 4N lines and 2N² triangles.
  out << "$ENDNOE\n$ELM\n" << 2 * N * N + 4 * N << '\n';
  int number = 1;
  for (int i = 0; i < N; ++i) {
    // Each side's lines carry their own value from 1 to 4 in the third field, and every triangle
    // carries 100.
    out << number++ << " 1 1 0 2 " << id(i, 0) << ' ' << id(i + 1, 0) << '\n';
    out << number++ << " 1 2 0 2 " << id(N, i) << ' ' << id(N, i + 1) << '\n';
    out << number++ << " 1 3 0 2 " << id(i + 1, N) << ' ' << id(i, N) << '\n';
    out << number++ << " 1 4 0 2 " << id(0, i + 1) << ' ' << id(0, i) << '\n';
  }
  for (int j = 0; j < N; ++j)
    for (int i = 0; i < N; ++i) {
      // b is the right neighbour of a, c the one above, and d above-right. The triangles (a,b,d)
      // and (a,d,c) split each cell along its diagonal.
      const int a = id(i, j), b = a + 1, c = a + N + 1, d = c + 1;
      out << number++ << " 2 100 0 3 " << a << ' ' << b << ' ' << d << '\n';
      out << number++ << " 2 100 0 3 " << a << ' ' << d << ' ' << c << '\n';
    }
  out << "$ENDELM\n";
}

struct MeshFile {
  std::string dir, name;
  MeshFile() {
    // A given file is read as is. dir stays empty, so the destructor deletes nothing.
    if (const char* given = std::getenv("DG_BENCH_MESH")) {
      name = given;
      return;
    }
    char tmpl[] = "/tmp/topology_bench_XXXXXX";
    // mkdtemp fills in the X's in place. Without a directory there is no file to read, so the run
    // aborts.
    if (!mkdtemp(tmpl)) std::abort();
    dir = tmpl;
    name = dir + "/square.msh";
    writeSquare(name);
  }
  ~MeshFile() {
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }
};

// The function-local static is built on the first call, which is inside BM_ReadMsh's first timed
// pass, and removed at program exit.
const MeshFile& file() {
  static MeshFile f;
  return f;
}

void BM_ReadMsh(benchmark::State& state) {
  for (auto _ : state) {
    auto m = std::make_unique<mMesh>(1);
    KORA_Util::Instance()->importDGFile(file().name.c_str(), m.get());
    benchmark::DoNotOptimize(m->size(2));
    // Freeing the mesh is kept out of the timing.
    state.PauseTiming();
    m.reset();
    state.ResumeTiming();
  }
}

void BM_ModelTopologyAfterRead(benchmark::State& state) {
  for (auto _ : state) {
    // Here the read is untimed, and only BuildGTopology is measured.
    state.PauseTiming();
    auto m = std::make_unique<mMesh>(1);
    KORA_Util::Instance()->importDGFile(file().name.c_str(), m.get());
    state.ResumeTiming();
    KORA_Util::Instance()->BuildGTopology(m.get());
    benchmark::DoNotOptimize(m->size(1));
    state.PauseTiming();
    m.reset();
    state.ResumeTiming();
  }
}

}  // namespace

BENCHMARK(BM_ReadMsh)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ModelTopologyAfterRead)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
