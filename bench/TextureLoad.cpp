// Loading a scene's textures: 16 PNG files of 1024 x 1024 (written by the benchmark, a gradient
// with noise so that they inflate like painted textures), decoded one after another on one thread
// against decoded side by side on the worker threads (the texture cache's batch), alone and with
// the GL upload on the real driver (Mesa llvmpipe, offscreen).
#include <benchmark/benchmark.h>
#include <stb/stb_image_write.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/HiddenGLWindow.h"
#include "character/core/ParallelChunks.h"
#include "gl/RenderContext.h"
#include "render/TextureCache.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 16;
constexpr int kSide = 1024;

// The files, written on first use and removed with the process's statics.
struct TTextureFiles {
  fs::path Dir =
      fs::temp_directory_path() / ("quenlor_bench_textures_" + std::to_string(::getpid()));
  std::vector<std::string> Paths;
  TTextureFiles() {
    fs::create_directories(Dir);
    std::vector<std::uint8_t> Pixels(std::size_t(kSide) * kSide * 4);
    std::uint32_t Noise = 12345;
    for (int F = 0; F < kFiles; ++F) {
      for (int Y = 0; Y < kSide; ++Y)
        for (int X = 0; X < kSide; ++X) {
          Noise = Noise * 1664525u + 1013904223u;
          std::uint8_t* P = &Pixels[(std::size_t(Y) * kSide + X) * 4];
          P[0] = std::uint8_t(X / 4 + (Noise >> 29));
          P[1] = std::uint8_t(Y / 4 + (Noise >> 26 & 7));
          P[2] = std::uint8_t((X + Y) / 8 + F * 9);
          P[3] = 255;
        }
      Paths.push_back((Dir / ("texture" + std::to_string(F) + ".png")).string());
      stbi_write_png(Paths.back().c_str(), kSide, kSide, 4, Pixels.data(), kSide * 4);
    }
  }
  ~TTextureFiles() { fs::remove_all(Dir); }
};

const std::vector<std::string>& TextureFiles() {
  static const TTextureFiles Files;
  return Files.Paths;
}

void DecodeSerial(benchmark::State& AState) {
  const std::vector<std::string>& Files = TextureFiles();
  for (auto _ : AState)
    for (const std::string& File : Files) benchmark::DoNotOptimize(DecodeImageFile(File));
  AState.counters["threads"] = 1;
}

void DecodeParallel(benchmark::State& AState) {
  const std::vector<std::string>& Files = TextureFiles();
  TTextureCache Cache;
  for (auto _ : AState) {
    const TDecodedBatch Batch = Cache.Decode(Files);
    benchmark::DoNotOptimize(Batch.Keys().data());
  }
  AState.counters["threads"] = static_cast<double>(ChunkThreads());
}

// AWork(Cache, Sampler) once per iteration on a current GL context; the textures go after each.
template <typename TWork>
void OnGL(benchmark::State& AState, TWork AWork) {
  WithHiddenGLWindow(AState, [&](TOpenGL& AGL) {
    TextureFiles();
    for (auto _ : AState) {
      TTextureCache Cache;
      std::vector<std::shared_ptr<TTexture>> Textures = AWork(Cache, AGL.Sampler());
      glFinish();
    }
  });
}

void LoadSerial(benchmark::State& AState) {
  OnGL(AState, [](TTextureCache& ACache, GLuint ASampler) {
    std::vector<std::shared_ptr<TTexture>> Textures;
    for (const std::string& File : TextureFiles()) Textures.push_back(ACache.Get(ASampler, File));
    return Textures;
  });
}

void LoadParallel(benchmark::State& AState) {
  OnGL(AState, [](TTextureCache& ACache, GLuint ASampler) {
    const TDecodedBatch Batch = ACache.Decode(TextureFiles());
    std::vector<std::shared_ptr<TTexture>> Textures;
    for (const std::string& File : TextureFiles()) Textures.push_back(ACache.Get(ASampler, File));
    return Textures;
  });
}

}  // namespace

BENCHMARK(DecodeSerial)->Name("Textures/Decode16/serial")->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeParallel)
    ->Name("Textures/Decode16/parallel")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(LoadSerial)->Name("Textures/Load16/serial")->Unit(benchmark::kMillisecond);
BENCHMARK(LoadParallel)
    ->Name("Textures/Load16/parallel")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
