// DecodedImage: an image file read and decoded into memory, not yet a texture, so that the files
// of a scene can be decoded on worker threads while only the upload waits for the GL thread.
// Depends on gl/Bitmap.h, gl/tgaimage.h, gl/DDS.h and stb_image; no GL.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "gl/Bitmap.h"
#include "gl/DDS.h"
#include "gl/tgaimage.h"

// A DDS file's bytes with the layout of its mip chain, as the upload hands them to GL.
struct TDDSFile {
  TDDSImage Layout;
  std::vector<std::uint8_t> Bytes;
};

// The picture of a file: a bitmap (top row first) or a DDS file's compressed levels.
using TDecodedImage = std::variant<TBitmap, TDDSFile>;

// Reads the file by its extension: ".tga" via TTGAImage (its bitmap as read, 16, 24 or 32 bits),
// ".dds" via the DDS reader with its whole mip chain, anything else by its content (DDS data by
// its magic, every other format via stb_image), as sphere files (.sph, .spa) need. Throws the
// file's and the reader's errors. Makes no GL call and shares no state between calls: any thread.
TDecodedImage DecodeImageFile(const std::string& AFileName);

// Decodes an image file's bytes with stb_image into a 32-bit BGRA bitmap with straight alpha, top
// row first. Throws EInvalidGraphic when the picture is empty or too large, EReadError with the
// codec's reason when the data cannot be decoded. Safe on any thread.
TBitmap DecodeImageBytes(std::span<const std::uint8_t> AData);
