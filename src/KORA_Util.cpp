/*
 * Keeps the singleton registry that pairs attached-data names with unsigned ids, with a four-slot
 * cache of recent look-ups in front of its two maps. getMeshDataId checks the cache, then the map,
 * and registers an unknown name. Releasing an id drops its pair and empties the cache, since that
 * id may be handed out again.
 */
#include "KORA_Util.h"

namespace KORA {

KORA_Util* KORA_Util::instance = nullptr;

KORA_Util* KORA_Util::Instance() {
  if (!instance) instance = new KORA_Util();
  return instance;
}

KORA_Util::KORA_Util() {
  // The registration order fixes the ids: "_parent" 0 .. "_ATT3" 8.
  parentId = getMeshDataId("_parent");
  fmodId = getMeshDataId("_fmod");
  emodId = getMeshDataId("_emod");
  idId = getMeshDataId("_id");
  dnId = getMeshDataId("_dn");
  sizeId = getMeshDataId("_size");
  att1Id = getMeshDataId("_ATT1");
  att2Id = getMeshDataId("_ATT2");
  att3Id = getMeshDataId("_ATT3");
}

KORA_Util::~KORA_Util() {
  nameToId.clear();
  idToName.clear();
  recentCount = 0;
}

unsigned int KORA_Util::newMeshDataId(const char* name) {
  const std::string n(name ? name : "");
  if (nameToId.find(n) != nameToId.end()) throw 1;
  unsigned int id = 0;
  // The new id is one past the largest held. A released id below the largest is not handed out
  // again, but releasing the largest lets it return: with ids 0 to 8, releasing 8 makes the next
  // new name get 8.
  if (!nameToId.empty() && !idToName.empty()) id = idToName.rbegin()->first + 1;
  idToName[id] = n;
  nameToId[n] = id;
  return id;
}

unsigned int KORA_Util::getMeshDataId(const char* name) {
  const char* n = name ? name : "";
  for (int i = 0; i < recentCount; ++i)
    if (recent[i].name == n) return recent[i].id;
  auto it = nameToId.find(n);
  const unsigned int id = it != nameToId.end() ? it->second : newMeshDataId(name);
  // The cache is a ring, so once all four slots are full the oldest one is overwritten.
  RecentName& slot = recent[recentNext];
  slot.name = n;
  slot.id = id;
  recentNext = (recentNext + 1) % kRecentNames;
  if (recentCount < kRecentNames) ++recentCount;
  return id;
}

void KORA_Util::releaseMeshDataId(unsigned int id) {
  auto it = idToName.find(id);
  if (it == idToName.end()) return;
  nameToId.erase(it->second);
  idToName.erase(it);
  recentCount = 0;
  recentNext = 0;
}

}  // namespace KORA
