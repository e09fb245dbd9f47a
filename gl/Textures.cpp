/*
 * Wraps one GL 2D texture name and its sampler. The private constructor generates the name and
 * binds it to GL_TEXTURE_2D. Each factory then uploads into whatever is bound, so the upload must
 * follow the constructor before anything rebinds that target. Bitmaps fill level 0 and DDS files
 * fill each stored mip level. The destructor deletes the name.
 */
#include "gl/Textures.h"

#include <cstring>
#include <vector>

TTexture::TTexture(GLuint ASampler) : FSampler(ASampler) {
  glGenTextures(1, &FHandle);
  glBindTexture(GL_TEXTURE_2D, FHandle);
}

TTexture::~TTexture() {
  glDeleteTextures(1, &FHandle);
}

std::unique_ptr<TTexture> TTexture::CreateBlank(GLuint ASampler, int AWidth, int AHeight) {
  std::unique_ptr<TTexture> texture(new TTexture(ASampler));
  // A null data pointer makes GL allocate the storage and leave its contents undefined.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, AWidth, AHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  return texture;
}

std::unique_ptr<TTexture> TTexture::CreateFromBitmap(GLuint ASampler, const TBitmap& ABitmap) {
  std::unique_ptr<TTexture> texture(new TTexture(ASampler));
  texture->UploadBitmap(ABitmap);
  return texture;
}

void TTexture::UploadBitmap(const TBitmap& ABitmap) {
  GLenum format;
  GLint alignment;
  switch (ABitmap.PixelFormat()) {
    case pf24bit:
      format = GL_BGR;
      // With a 24-bit row of width 3, a row is 9 bytes and not a multiple of 4, so the alignment
      // is set to 1.
      alignment = 1;
      break;
    case pf32bit:
      format = GL_BGRA;
      alignment = 4;
      break;
    default:
      throw Exception(STextureBitmapFormat);
  }
  const int width = ABitmap.Width(), height = ABitmap.Height();
  const std::size_t rowBytes = std::size_t(width) * BytesPerPixel(ABitmap.PixelFormat());
  const std::uint8_t* pixels = nullptr;
  std::vector<std::uint8_t> packed;
  // An empty bitmap leaves pixels null, and the upload below then gets its size from Width and
  // Height.
  if (!ABitmap.Empty()) {
    if (ABitmap.RowStride() == rowBytes) {
      // The rows already lie top first and without padding: upload them in place.
      pixels = ABitmap.ScanLine(0);
    } else {
      // Padded rows, for example a stride of 12 for 9 used bytes, are packed tightly so that they
      // match the unpack alignment set below.
      packed.resize(rowBytes * std::size_t(height));
      for (int r = 0; r < height; ++r)
        std::memcpy(packed.data() + std::size_t(r) * rowBytes, ABitmap.ScanLine(r), rowBytes);
      pixels = packed.data();
    }
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, format, GL_UNSIGNED_BYTE, pixels);
}

void TTexture::UploadDDS(const TDDSImage& AImage, std::span<const std::uint8_t> AFile) {
  const TDDSImage& image = AImage;
  // Level i is uploaded from its offset inside the file bytes, which only need to live until this
  // call returns.
  for (std::size_t i = 0; i < image.Levels.size(); ++i) {
    const TDDSLevel& level = image.Levels[i];
    glCompressedTexImage2D(GL_TEXTURE_2D, GLint(i), image.InternalFormat, level.Width, level.Height,
                           0, GLsizei(level.Size), AFile.data() + level.Offset);
  }
}

std::unique_ptr<TTexture> TTexture::CreateFromFile(GLuint ASampler, const std::string& AFileName) {
  return CreateFromImage(ASampler, DecodeImageFile(AFileName));
}

std::unique_ptr<TTexture> TTexture::CreateFromImage(GLuint ASampler, const TDecodedImage& AImage) {
  if (const TBitmap* bitmap = std::get_if<TBitmap>(&AImage))
    return CreateFromBitmap(ASampler, *bitmap);
  // The DDS file was checked whole by the decode, before a GL name exists, so a bad file leaves
  // nothing behind.
  const TDDSFile& dds = std::get<TDDSFile>(AImage);
  std::unique_ptr<TTexture> texture(new TTexture(ASampler));
  texture->UploadDDS(dds.Layout, dds.Bytes);
  return texture;
}

void TTexture::Bind(GLuint UnitNum) const {
  glBindTexture(GL_TEXTURE_2D, FHandle);
  // A sampler of 0 binds nothing, so whichever sampler unit UnitNum already had stays bound.
  if (FSampler != 0) glBindSampler(UnitNum, FSampler);
}
