// TTextureCache: one GL texture per image file for every drawing of the scene, so that a model
// loaded twice (or two models naming one file) uploads it once. The cache only remembers the
// textures: the drawings hold them, and a texture goes with the last drawing using it. Files can
// be decoded ahead on the worker threads (Decode), so that Get then only uploads them.
// Depends on gl/Textures and character/core/ParallelChunks (the worker threads).
#pragma once

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gl/Textures.h"

class TTextureCache;

// The files decoded ahead for a batch of drawings: their pictures wait in the cache while the
// batch lives; what no drawing took is dropped with it, so a later load reads the files afresh.
class TDecodedBatch {
 public:
  TDecodedBatch(TTextureCache& ACache, std::vector<std::string> AKeys)
      : FCache(&ACache), FKeys(std::move(AKeys)) {}
  ~TDecodedBatch();
  TDecodedBatch(const TDecodedBatch&) = delete;
  TDecodedBatch& operator=(const TDecodedBatch&) = delete;
  // The files decoded for the batch (as cache keys).
  const std::vector<std::string>& Keys() const { return FKeys; }

 private:
  TTextureCache* FCache;
  std::vector<std::string> FKeys;
};

class TTextureCache {
 public:
  // The texture of the file at APath (made with ASampler and kept while anyone holds it); a file
  // that cannot be read throws the reader's error and is not remembered. Paths naming the same
  // file through "." or ".." or links share one texture. A picture decoded ahead for the file is
  // uploaded instead of reading it again (and its decode error thrown); once uploaded, it is
  // dropped.
  std::shared_ptr<TTexture> Get(GLuint ASampler, const std::string& APath);
  // How many textures are alive.
  int Count() const;

  // Decodes the files of APaths that have neither a live texture nor a decoded picture waiting,
  // each file once, spread over the calling thread and the worker threads (RunChunks), and keeps
  // each picture, or the error that decoding it threw, for Get while the batch lives. Makes no GL
  // call.
  [[nodiscard]] TDecodedBatch Decode(const std::vector<std::string>& APaths);
  // How many files have a decoded picture or error waiting.
  int Waiting() const { return static_cast<int>(FDecoded.size()); }

 private:
  friend class TDecodedBatch;
  // Drops the pictures and errors still waiting for the files AKeys.
  void Forget(const std::vector<std::string>& AKeys);

  // A file's decode: the picture, or the error that decoding it threw.
  struct TDecoded {
    std::optional<TDecodedImage> Image;
    std::exception_ptr Error;
  };

  std::map<std::string, std::weak_ptr<TTexture>> FTextures;
  std::map<std::string, TDecoded> FDecoded;
};
