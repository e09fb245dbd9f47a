// The real GL driver for the benchmarks (Mesa llvmpipe on SDL's offscreen video driver): a hidden
// window made like the viewer's, with a context current while the benchmark's work runs.
#pragma once

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "gl/OpenGLContext.h"
#include "gl/RenderContext.h"

// AWork(GL) with the context current; the window and SDL's video go after it. Without a video
// driver the benchmark is skipped with an error.
template <typename TWork>
void WithHiddenGLWindow(benchmark::State& AState, TWork AWork) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    AState.SkipWithError("no SDL video");
    return;
  }
  SDL_Window* Window = CreateGLWindow("bench", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
  {
    TOpenGL GL(Window);
    AWork(GL);
  }
  SDL_DestroyWindow(Window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
