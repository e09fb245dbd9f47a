// Fuzz target: the scene file reader on arbitrary text (ESceneFileError is the only accepted
// failure), then what a read scene promises: absolute, lexically normal paths, finite numbers,
// and the text the writer makes of it reading back to the same scene.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "scene/SceneFile.h"

namespace {

// Where the fuzzed text claims to come from: its relative paths start from this folder.
constexpr const char* kSourcePath = "/scenes/fuzz/scene.toml";

bool AbsoluteNormal(const std::string& APath) {
  const std::filesystem::path Path(APath);
  return Path.is_absolute() && Path.lexically_normal() == Path;
}

// Empty (none) or absolute and normal.
bool OptionalPath(const std::string& APath) {
  return APath.empty() || AbsoluteNormal(APath);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  const std::string_view Text(reinterpret_cast<const char*>(AData), ASize);
  TSceneDescription Scene;
  try {
    Scene = ParseSceneText(Text, kSourcePath);
  } catch (const ESceneFileError&) {
    return 0;
  }
  if (!Scene.Named || !OptionalPath(Scene.SongPath) || !OptionalPath(Scene.CameraPath) ||
      !std::isfinite(Scene.SongOffsetMs))
    std::abort();
  for (const TSceneEntry& Entry : Scene.Models) {
    if (!OptionalPath(Entry.Path)) std::abort();
    for (const std::string& Motion : Entry.MotionPaths)
      if (Motion.empty() || !AbsoluteNormal(Motion)) std::abort();
    for (float V : Entry.Placement.At)
      if (!std::isfinite(V)) std::abort();
    if (!std::isfinite(Entry.Placement.YawDegrees)) std::abort();
  }
  // Saved where it was read from, the scene reads back as it was.
  const std::string Saved = SceneFileText(Scene, kSourcePath);
  if (!(ParseSceneText(Saved, kSourcePath) == Scene)) std::abort();
  return 0;
}
