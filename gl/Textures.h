// Textures: one GL 2D texture together with the sampler bound with it, made blank, from a bitmap,
// from a decoded image, or from an image file (TGA, DDS, or any other format through stb_image).
// Depends on gl/loader (GL), gl/Bitmap.h and gl/DecodedImage.h (the GL-free decoding).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "gl/Bitmap.h"
#include "gl/DDS.h"
#include "gl/DecodedImage.h"
#include "gl/loader/OpenGLApis.h"

// Message when a bitmap of another format than 24 or 32 bits reaches a texture upload.
inline constexpr const char* STextureBitmapFormat =
    "テクスチャとなるビットマップ画像は24bitか32bitである必要があります";

class TTexture {
 public:
  // Level 0 as GL_RGBA, AWidth x AHeight, no data.
  static std::unique_ptr<TTexture> CreateBlank(GLuint ASampler, int AWidth, int AHeight);
  // Level 0 from a 24-bit (alpha becomes 1) or 32-bit bitmap, its top row at t = 0; any other
  // format throws Exception(STextureBitmapFormat). Leaves GL_UNPACK_ALIGNMENT at 1 or 4.
  static std::unique_ptr<TTexture> CreateFromBitmap(GLuint ASampler, const TBitmap& ABitmap);
  // DecodeImageFile then CreateFromImage. The file's errors propagate; nothing is left behind.
  static std::unique_ptr<TTexture> CreateFromFile(GLuint ASampler, const std::string& AFileName);
  // Uploads a decoded image: a bitmap as CreateFromBitmap does (so a 16-bit TGA throws
  // STextureBitmapFormat here), a DDS file's whole mip chain as stored.
  static std::unique_ptr<TTexture> CreateFromImage(GLuint ASampler, const TDecodedImage& AImage);

  ~TTexture();
  TTexture(const TTexture&) = delete;
  TTexture& operator=(const TTexture&) = delete;

  // Binds the texture on the active unit and, when the texture has a sampler, that sampler on
  // unit UnitNum. The caller makes unit UnitNum active first.
  void Bind(GLuint UnitNum) const;

  GLuint Handle() const { return FHandle; }
  GLuint Sampler() const { return FSampler; }

 private:
  // The step every way of making a texture begins with: remember the sampler, generate the name
  // and bind it to GL_TEXTURE_2D on the active unit.
  explicit TTexture(GLuint ASampler);

  void UploadBitmap(const TBitmap& ABitmap);
  void UploadDDS(const TDDSImage& AImage, std::span<const std::uint8_t> AFile);

  GLuint FHandle = 0;
  GLuint FSampler = 0;
};
