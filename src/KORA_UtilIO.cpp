// Import and export of mesh files by name: the last four characters of the
// name choose the format.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "KORA_MeshFiles.h"
#include "KORA_Util.h"
#include "mException.h"
#include "mMesh.h"

namespace KORA {

namespace {

const char* const kSource = "src/mKORA";

// The last four characters of the name; a shorter name is its own (unknown)
// extension.
std::string extensionOf(const char* name) {
  const std::size_t n = std::strlen(name);
  return n < 4 ? std::string(name) : std::string(name + n - 4);
}

// The file of the last import that wrote "topo.dat", as it was when read.
struct FileStamp {
  bool set = false;
  std::string path;
  off_t size = 0;
  struct timespec mtime = {};
  dev_t device = 0;
  ino_t inode = 0;
  // The mesh the import filled (its table's serial, 0 for none), its top
  // dimension and that dimension's changes when the import ended.
  unsigned long long meshSerial = 0;
  int dim = -1;
  unsigned long long changes = 0;
};
FileStamp lastImport;

bool stampOf(const char* name, FileStamp& out) {
  struct stat st;
  if (::stat(name, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  out.set = true;
  out.path = name;
  out.size = st.st_size;
  out.mtime = st.st_mtim;
  out.device = st.st_dev;
  out.inode = st.st_ino;
  return true;
}

bool sameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Byte for byte equality of two regular files of the same size.
bool sameBytes(const char* a, const char* b) {
  using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;
  File fa(std::fopen(a, "rb"), &std::fclose), fb(std::fopen(b, "rb"), &std::fclose);
  if (!fa || !fb) return false;
  std::vector<char> ba(1 << 20), bb(1 << 20);
  for (;;) {
    const std::size_t na = std::fread(ba.data(), 1, ba.size(), fa.get());
    const std::size_t nb = std::fread(bb.data(), 1, bb.size(), fb.get());
    if (na != nb || std::memcmp(ba.data(), bb.data(), na) != 0) return false;
    if (na < ba.size()) return std::ferror(fa.get()) == 0 && std::ferror(fb.get()) == 0;
  }
}

// Whether name holds the bytes of the last import's file, which has not
// changed since it was read.
bool sameAsLastImport(const char* name) {
  if (!lastImport.set) return false;
  FileStamp now, other;
  if (!stampOf(lastImport.path.c_str(), now) || !stampOf(name, other)) return false;
  if (now.size != lastImport.size || !sameTime(now.mtime, lastImport.mtime)) return false;
  if (other.size != now.size) return false;
  // The same file under the same or another name (a link) holds the same
  // bytes: a run of problem 16 on t.msh itself reads neither copy again.
  if (other.device == now.device && other.inode == now.inode) return true;
  return sameBytes(name, lastImport.path.c_str());
}

}  // namespace

std::string KORA_Util::skippedElementsText() const {
  std::string kinds;
  for (const auto& [code, count] : skippedElementTypes) {
    if (!kinds.empty()) kinds += ", ";
    kinds += std::to_string(count) + " of type " + std::to_string(code);
    if (code == 7) kinds += " (pyramids)";
    else if ((code >= 8 && code <= 14) || (code >= 16 && code <= 19)) kinds += " (second-order elements)";
    else if ((code >= 20 && code <= 31) || (code >= 36 && code <= 39) || code == 92 || code == 93)
      kinds += " (elements of order 3 or more)";
    if (const auto at = skippedElementLines.find(code); at != skippedElementLines.end())
      kinds += " from line " + std::to_string(at->second);
  }
  return kinds;
}

void KORA_Util::importGeometry(const char* fileName, mMesh* m) {
  const char* name = fileName ? fileName : "";
  if (extensionOf(name) == ".msh" && sameAsLastImport(name)) {
    skippedElementTypes.clear();
    skippedElementLines.clear();
    importDGFile(name, m);
    return;
  }
  import(name, m);
}

void KORA_Util::import(const char* fileName, mMesh* m) {
  const char* name = fileName ? fileName : "";
  const std::string ext = extensionOf(name);
  skippedElementTypes.clear();
  skippedElementLines.clear();
  periodicSection = PeriodicSection();
  // Stamped before the read: a file changed while it is read no longer
  // matches its stamp.
  lastImport = FileStamp();
  FileStamp stamp;
  const bool stamped = stampOf(name, stamp);
  if (ext.size() == 4 && ext == ".sms") {
    importSmsFile(name, m);
  } else if (ext.size() == 4 && ext == ".msh") {
    importDGFile(name, m);
    const mEntityHashTable& table = m->getEntities().table();
    stamp.dim = m->getDim();
    // A file with records not read, or whose read writes to standard output
    // (edge modes; solids, whose nearly flat tetrahedra are reported), is
    // read again each time it is asked for.
    if (stamp.dim == 2 && skippedElementTypes.empty() && !lastReadWroteOutput()) {
      stamp.meshSerial = table.serial();
      stamp.changes = table.changes(stamp.dim);
    }
  } else if (ext.size() == 4 && (ext == ".pat" || ext == ".neu")) {
    // Accepted, nothing to read.
  } else {
    throw new mException(__LINE__, kSource,
                         mFormat("unknown extension %s in file %s", ext.c_str(), name).c_str());
  }
  BuildGTopology(m);
  print_topology("topo.dat", m);
  // The model topology leaves the elements as read, or the mesh is not
  // stamped as the file's.
  if (stamp.meshSerial != 0 &&
      (m->getDim() != stamp.dim || m->getEntities().table().changes(stamp.dim) != stamp.changes))
    stamp.meshSerial = 0;
  lastImport = stamped ? stamp : FileStamp();
}

bool KORA_Util::holdsLastImport(const char* fileName, mMesh* m) const {
  if (!m || !lastImport.set || lastImport.meshSerial == 0) return false;
  const mEntityHashTable& table = m->getEntities().table();
  if (table.serial() != lastImport.meshSerial || m->getDim() != lastImport.dim ||
      table.changes(lastImport.dim) != lastImport.changes)
    return false;
  const char* name = fileName ? fileName : "";
  return extensionOf(name) == ".msh" && sameAsLastImport(name);
}

void KORA_Util::ex_port(const char* fileName, mMesh* m, bool boundary) {
  const char* name = fileName ? fileName : "";
  const std::string ext = extensionOf(name);
  if (ext.size() == 4 && ext == ".sms")
    throw mException(__LINE__, kSource,
                     mFormat("\".sms\" export format not done yet, cannot export %s", name).c_str());
  if (ext.size() == 4 && ext == ".msh") {
    std::ofstream out(name);
    if (!out)
      throw mException(__LINE__, kSource, mFormat("cannot open %s for writing", name).c_str());
    exportDGFile(out, m, boundary, true);
    out.close();
    if (!out)
      throw mException(__LINE__, kSource, mFormat("cannot write the mesh file %s", name).c_str());
    return;
  }
  if (ext.size() == 4 && ext == ".pat") return;  // accepted, nothing written
  if (ext.size() == 4 && ext == ".geo") {
    exportEnsightFile(name, m, boundary);
    return;
  }
  throw mException(__LINE__, kSource,
                   mFormat("unknown extension %s in file %s", ext.c_str(), name).c_str());
}

}  // namespace KORA
