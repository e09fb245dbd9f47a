#include "render/TextureCache.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "character/core/ParallelChunks.h"

namespace {

// One key per file, whatever path names it.
std::string KeyOf(const std::string& APath) {
  std::error_code Error;
  std::string Key = std::filesystem::weakly_canonical(APath, Error).string();
  if (Error) Key = std::filesystem::path(APath).lexically_normal().string();
  return Key;
}

}  // namespace

std::shared_ptr<TTexture> TTextureCache::Get(GLuint ASampler, const std::string& APath) {
  const std::string Key = KeyOf(APath);
  // Forget what has gone meanwhile, so a long session of replaced models keeps no dead entries.
  std::erase_if(FTextures, [](const auto& AEntry) { return AEntry.second.expired(); });
  const auto Found = FTextures.find(Key);
  if (Found != FTextures.end())
    if (std::shared_ptr<TTexture> Texture = Found->second.lock()) return Texture;
  std::shared_ptr<TTexture> Texture;
  const auto Decoded = FDecoded.find(Key);
  if (Decoded != FDecoded.end()) {
    // A failed decode stays until forgotten: every drawing asking for the file gets its error
    // without reading the file again.
    if (Decoded->second.Error) std::rethrow_exception(Decoded->second.Error);
    Texture = TTexture::CreateFromImage(ASampler, *Decoded->second.Image);
    FDecoded.erase(Decoded);
  } else {
    Texture = TTexture::CreateFromFile(ASampler, APath);
  }
  FTextures[Key] = Texture;
  return Texture;
}

int TTextureCache::Count() const {
  int N = 0;
  for (const auto& [Key, Texture] : FTextures) N += !Texture.expired();
  return N;
}

TDecodedBatch TTextureCache::Decode(const std::vector<std::string>& APaths) {
  struct TJob {
    std::vector<std::string> Paths, Keys;
    std::vector<TDecoded> Results;
  } Job;
  for (const std::string& Path : APaths) {
    std::string Key = KeyOf(Path);
    const auto Found = FTextures.find(Key);
    if ((Found != FTextures.end() && !Found->second.expired()) || FDecoded.count(Key)) continue;
    if (std::find(Job.Keys.begin(), Job.Keys.end(), Key) != Job.Keys.end()) continue;
    Job.Paths.push_back(Path);
    Job.Keys.push_back(std::move(Key));
  }
  Job.Results.resize(Job.Paths.size());
  // Each chunk writes only its own result; the cache's maps are touched on this thread alone.
  RunChunks(
      Job.Paths.size(),
      [](void* AContext, std::size_t AIndex) {
        TJob& J = *static_cast<TJob*>(AContext);
        try {
          J.Results[AIndex].Image = DecodeImageFile(J.Paths[AIndex]);
        } catch (...) {
          J.Results[AIndex].Error = std::current_exception();
        }
      },
      &Job);
  for (std::size_t I = 0; I < Job.Keys.size(); ++I)
    FDecoded[Job.Keys[I]] = std::move(Job.Results[I]);
  return TDecodedBatch(*this, std::move(Job.Keys));
}

TDecodedBatch::~TDecodedBatch() {
  FCache->Forget(FKeys);
}

void TTextureCache::Forget(const std::vector<std::string>& AKeys) {
  for (const std::string& Key : AKeys) FDecoded.erase(Key);
}
