// Textures on the real driver: uploads from bitmaps and files (TGA, DDS mip chains, PNG/JPEG/BMP
// through the codec), sampler binding, files that must fail without leaving a texture, and files
// decoded on a thread without a GL context then uploaded.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <thread>
#include <utility>
#include <variant>

#include "gl/Textures.h"
#include "gl/tgaimage.h"
#include "tests/gl/ImageFixtures.h"
#include "tests/support/GLTestContext.h"

using fixtures::Bytes;

namespace {

// Fixture for each texture test: a GL context made current for the test's lifetime, plus a scratch
// folder of its own for the files handed to the loaders.
class Textures : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is named after the running test, so tests never read each other's files.
    FDir = fixtures::TempDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  // remove_all also takes the directories a test makes there, such as the "folder.png" directory
  // used as an unreadable file.
  void TearDown() override { std::filesystem::remove_all(FDir); }

  // Writes the bytes under the test's folder and returns the path as a string, the form
  // CreateFromFile takes.
  std::string File(const std::string& AName, const Bytes& ABytes) {
    fixtures::WriteFile(FDir / AName, ABytes);
    return (FDir / AName).string();
  }

  // Reads a level parameter of whatever texture is bound to GL_TEXTURE_2D. GL reports width 0 for
  // a level that was never defined, which is how the tests check that no level lies past a mip
  // chain.
  static GLint Level(GLint ALevel, GLenum AParam) {
    GLint v = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, ALevel, AParam, &v);
    return v;
  }

  // Level 0 of the texture bound to GL_TEXTURE_2D as tightly packed BGRA, GL row 0 (t = 0) first.
  static Bytes ReadBgra(int AWidth, int AHeight) {
    // Four bytes per texel, so w * h * 4 bytes. Pack alignment 1 means no row padding is assumed
    // when GL writes into the buffer.
    Bytes out(std::size_t(AWidth) * AHeight * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, out.data());
    return out;
  }

  // No texture name of the first few hundred exists: nothing was left behind.
  static bool NoTextureNames() {
    // Any texture still alive among names 1..511 makes this false. This relies on each test's
    // context being fresh, so its names start low.
    for (GLuint n = 1; n < 512; ++n)
      if (glIsTexture(n)) return false;
    return true;
  }

  // Declared first, so it is constructed before SetUp runs and every GL call in the test has a
  // current context.
  GLTestContext FContext;
  std::filesystem::path FDir;
};

// The first argument of the Create functions is a sampler name, and 0 means none. The texture is
// left bound, and the driver may report the internal format sized or unsized. Dropping the owner
// deletes the GL name.
TEST_F(Textures, BlankTextureIsRgbaOfTheGivenSizeAndBound) {
  auto t = TTexture::CreateBlank(0, 7, 5);
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(GLuint(bound), t->Handle());
  EXPECT_EQ(Level(0, GL_TEXTURE_WIDTH), 7);
  EXPECT_EQ(Level(0, GL_TEXTURE_HEIGHT), 5);
  const GLint internal = Level(0, GL_TEXTURE_INTERNAL_FORMAT);
  EXPECT_TRUE(internal == GL_RGBA || internal == GL_RGBA8) << internal;
  const GLuint name = t->Handle();
  t.reset();
  EXPECT_FALSE(glIsTexture(name));
}

// Bitmap rows of 9 bytes sit in 12-byte rows; the upload packs them and puts the top row at t = 0.
TEST_F(Textures, Bitmap24UploadsTopRowFirstWithOpaqueAlpha) {
  // Bytes 40r + 4i + 1 differ across the whole bitmap, so any swapped or shifted byte shows up.
  TBitmap b(3, 2, pf24bit);
  for (int r = 0; r < 2; ++r)
    for (int i = 0; i < 9; ++i) b.ScanLine(r)[i] = std::uint8_t(40 * r + 4 * i + 1);
  auto t = TTexture::CreateFromBitmap(0, b);
  // A 24-bit upload leaves the unpack alignment at 1, because the packed rows are 9 bytes long.
  GLint alignment = 0;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  EXPECT_EQ(alignment, 1);
  const Bytes texels = ReadBgra(3, 2);
  for (int r = 0; r < 2; ++r)
    for (int x = 0; x < 3; ++x) {
      // Bitmap bytes are already in B, G, R order, so they must equal the BGRA readback directly,
      // with alpha 255 added. Bitmap row r is compared with GL row r.
      const std::uint8_t* s = b.ScanLine(r) + 3 * x;
      const std::uint8_t* d = texels.data() + (r * 3 + x) * 4;
      EXPECT_EQ(Bytes(d, d + 4), (Bytes{s[0], s[1], s[2], 255})) << r << "," << x;
    }
}

// Rows of 8 bytes need no packing, so the alignment stays 4 and the readback matches the scanlines
// byte for byte, alpha included.
TEST_F(Textures, Bitmap32KeepsAlpha) {
  TBitmap b(2, 2, pf32bit);
  for (int r = 0; r < 2; ++r)
    for (int i = 0; i < 8; ++i) b.ScanLine(r)[i] = std::uint8_t(100 * r + 11 * i);
  auto t = TTexture::CreateFromBitmap(0, b);
  GLint alignment = 0;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  EXPECT_EQ(alignment, 4);
  const Bytes texels = ReadBgra(2, 2);
  EXPECT_EQ(0, std::memcmp(texels.data(), b.ScanLine(0), 8));
  EXPECT_EQ(0, std::memcmp(texels.data() + 8, b.ScanLine(1), 8));
}

TEST_F(Textures, BitmapOfAnotherFormatFailsAndLeavesNoTexture) {
  // Both refused formats throw before a texture survives; NoTextureNames confirms nothing was left
  // behind.
  for (TPixelFormat f : {pf15bit, pfCustom}) {
    const TBitmap b(2, 2, f);
    EXPECT_TRUE(fixtures::ThrowsWith<Exception>([&] { TTexture::CreateFromBitmap(0, b); },
                                                "テクスチャとなるビットマップ画像は24bitか32bit"
                                                "である必要があります"));
    EXPECT_TRUE(NoTextureNames());
  }
}

// A header and then bytes 1, 2, 3 and so on: 18 bytes for 24 bits, 12 for 16 bits, 24 for 32 bits.
Bytes Tga3x2(int ABits) {
  fixtures::TgaSpec spec;
  spec.Width = 3;
  spec.Height = 2;
  spec.Bits = ABits;
  Bytes file = fixtures::TgaHeader(spec);
  for (int i = 0; i < 6 * ABits / 8; ++i) file.push_back(std::uint8_t(i + 1));
  return file;
}

// The first stored TGA row is the bottom of the picture, so it lands at t = 1 (GL row 1).
TEST_F(Textures, TgaFileNamesOfEitherCaseTakeTheTgaRoute) {
  // Stored pixel i of the first row holds bytes 3i+1..3i+3 and reads back at GL row 1. The second
  // stored row starts at byte 10, so GL row 0's first byte is 10 + 3i. The extension is matched
  // without regard to case.
  for (const char* name : {"a.tga", "b.TGA", "c.Tga"}) {
    auto t = TTexture::CreateFromFile(0, File(name, Tga3x2(24)));
    const Bytes texels = ReadBgra(3, 2);
    for (int i = 0; i < 3; ++i) {
      const std::uint8_t* row1 = texels.data() + (3 + i) * 4;  // GL row 1
      const std::uint8_t* row0 = texels.data() + i * 4;
      EXPECT_EQ(Bytes(row1, row1 + 4), (Bytes{std::uint8_t(3 * i + 1), std::uint8_t(3 * i + 2),
                                              std::uint8_t(3 * i + 3), 255}))
          << name;
      EXPECT_EQ(row0[0], 10 + 3 * i) << name;
    }
  }
}

// LevelBytes follow from the block sizes: DXT1 uses 8 bytes per 4x4 block, so 256 gives 64*64*8 =
// 32768. Every level of side 4 or less is one block, 8 bytes. DXT3 and DXT5 use 16 bytes per
// block. A mip count of 0 gives a single 64-byte level (8x8 is 2x2 blocks).
TEST_F(Textures, DdsUploadsTheWholeMipChainAsStored) {
  const struct {
    const char* Name;
    const char* FourCC;
    GLint Format;
    int Size, Count;
    std::vector<int> LevelBytes;
  } cases[] = {
      {"t1.dds", "DXT1", 0x83F1, 256, 9, {32768, 8192, 2048, 512, 128, 32, 8, 8, 8}},
      {"t3.DDS", "DXT3", 0x83F2, 16, 5, {256, 64, 16, 16, 16}},
      {"t5.Dds", "DXT5", 0x83F3, 8, 0, {64}},
  };
  for (const auto& c : cases) {
    std::size_t total = 0;
    for (int s : c.LevelBytes) total += s;
    // The payload is exactly the sum of the levels, so a loader that reads one level too many
    // would run out of data.
    const Bytes file = fixtures::Dds(c.FourCC, c.Size, c.Size, c.Count, total);
    auto t = TTexture::CreateFromFile(0, File(c.Name, file));
    // Level 0 begins 128 bytes in, after the DDS header, and each level follows the one before it.
    std::size_t offset = 128;
    for (std::size_t i = 0; i < c.LevelBytes.size(); ++i) {
      const GLint level = GLint(i);
      // The side halves with each level, floored at 1, e.g. 256 >> 8 = 1 for level 8.
      const int side = std::max(1, c.Size >> i);
      EXPECT_EQ(Level(level, GL_TEXTURE_INTERNAL_FORMAT), c.Format) << c.Name << " " << i;
      EXPECT_EQ(Level(level, GL_TEXTURE_WIDTH), side) << c.Name << " " << i;
      EXPECT_EQ(Level(level, GL_TEXTURE_HEIGHT), side) << c.Name << " " << i;
      EXPECT_EQ(Level(level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE), c.LevelBytes[i])
          << c.Name << " " << i;
      Bytes stored(c.LevelBytes[i]);
      glGetCompressedTexImage(GL_TEXTURE_2D, level, stored.data());
      EXPECT_EQ(0, std::memcmp(stored.data(), file.data() + offset, stored.size()))
          << c.Name << " " << i;
      offset += c.LevelBytes[i];
    }
    // Nothing beyond the declared levels.
    EXPECT_EQ(Level(GLint(c.LevelBytes.size()), GL_TEXTURE_WIDTH), 0) << c.Name;
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// BMP, PNG and JPEG all go through the codec route; the extension's case does not matter.
TEST_F(Textures, OtherExtensionsGoThroughTheCodec) {
  TBitmap bmp(3, 2, pf24bit);
  for (int r = 0; r < 2; ++r)
    for (int i = 0; i < 9; ++i) bmp.ScanLine(r)[i] = std::uint8_t(50 * r + 5 * i);
  const Bytes png = fixtures::EncodePng(2, 2, 4,
                                        {255, 0, 0, 0, 0, 255, 0, 90,  //
                                         0, 0, 255, 180, 9, 8, 7, 255});
  Bytes rgb;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) rgb.insert(rgb.end(), {std::uint8_t(y < 8 ? 250 : 0), 0, 0});

  auto fromBmp = TTexture::CreateFromFile(0, File("toon01.bmp", bmp.SaveToBytes()));
  Bytes texels = ReadBgra(3, 2);
  for (int r = 0; r < 2; ++r)
    for (int x = 0; x < 3; ++x) {
      const std::uint8_t* s = bmp.ScanLine(r) + 3 * x;
      const std::uint8_t* d = texels.data() + (r * 3 + x) * 4;
      EXPECT_EQ(Bytes(d, d + 4), (Bytes{s[0], s[1], s[2], 255})) << r << "," << x;
    }

  auto fromPng = TTexture::CreateFromFile(0, File("face.PNG", png));
  texels = ReadBgra(2, 2);
  // PNG stores RGBA, so the first texel 255,0,0,0 reads back as BGRA 0,0,255,0.
  EXPECT_EQ(texels, (Bytes{0, 0, 255, 0, 0, 255, 0, 90, 255, 0, 0, 180, 7, 8, 9, 255}));

  auto fromJpg = TTexture::CreateFromFile(0, File("skin.jpeg", fixtures::EncodeJpg(16, 16, rgb)));
  EXPECT_EQ(Level(0, GL_TEXTURE_WIDTH), 16);
  texels = ReadBgra(16, 16);
  // JPEG is lossy, so only thresholds are checked. Index (row * 16 + col) * 4 + 2 is the red byte:
  // row 1 lies in the red top half, row 14 in the black bottom half.
  EXPECT_GT(texels[(1 * 16 + 4) * 4 + 2], 210);  // red on top
  EXPECT_LT(texels[(14 * 16 + 4) * 4 + 2], 40);
}

TEST_F(Textures, SphereFilesAreReadByTheirContent) {
  // .sph and .spa hold whatever their author saved: BMP, PNG or DDS data.
  TBitmap bmp(1, 1, pf24bit);
  bmp.ScanLine(0)[0] = 10, bmp.ScanLine(0)[1] = 20, bmp.ScanLine(0)[2] = 30;
  auto fromBmp = TTexture::CreateFromFile(0, File("metal.sph", bmp.SaveToBytes()));
  // A one-pixel BMP's B, G, R bytes come back in the same order, with alpha 255.
  EXPECT_EQ(ReadBgra(1, 1), (Bytes{10, 20, 30, 255}));
  auto fromPng =
      TTexture::CreateFromFile(0, File("shine.spa", fixtures::EncodePng(1, 1, 4, {1, 2, 3, 4})));
  // RGBA 1,2,3,4 becomes BGRA 3,2,1,4, so the .spa file was decoded as a PNG and not by its
  // extension.
  EXPECT_EQ(ReadBgra(1, 1), (Bytes{3, 2, 1, 4}));
  auto fromDds = TTexture::CreateFromFile(0, File("gloss.SPH", fixtures::Dds("DXT5", 4, 4, 1, 16)));
  EXPECT_EQ(Level(0, GL_TEXTURE_INTERNAL_FORMAT), 0x83F3);
  EXPECT_EQ(Level(0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE), 16);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Bind(unit) binds the texture on that unit, and sets the sampler there only for a texture created
// with a non-zero sampler.
TEST_F(Textures, BindSetsTheSamplerOfTheGivenUnitOnlyWhenThereIsOne) {
  GLuint samplers[2];
  glGenSamplers(2, samplers);
  const TBitmap b(1, 1, pf32bit);
  auto withSampler = TTexture::CreateFromBitmap(samplers[0], b);
  auto withoutSampler = TTexture::CreateFromBitmap(0, b);
  auto samplerOf = [](GLenum AUnit) {
    glActiveTexture(AUnit);
    GLint s = -1;
    glGetIntegerv(GL_SAMPLER_BINDING, &s);
    return GLuint(s);
  };

  // Unit 1 is given another sampler first, so the test can see whether Bind overwrites it.
  glBindSampler(1, samplers[1]);
  // Unit 1 is made active so the GL_TEXTURE_BINDING_2D query reads that unit. samplerOf also
  // switches the active unit, so it is set again before the next Bind.
  glActiveTexture(GL_TEXTURE1);
  withoutSampler->Bind(1);
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(GLuint(bound), withoutSampler->Handle());
  EXPECT_EQ(samplerOf(GL_TEXTURE1), samplers[1]);  // unchanged

  glActiveTexture(GL_TEXTURE1);
  withSampler->Bind(1);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(GLuint(bound), withSampler->Handle());
  EXPECT_EQ(samplerOf(GL_TEXTURE1), samplers[0]);
  // Unit 0's sampler stays 0: Bind touches only the unit it is given.
  EXPECT_EQ(samplerOf(GL_TEXTURE0), 0u);

  withSampler.reset();
  withoutSampler.reset();
  glDeleteSamplers(2, samplers);
  EXPECT_FALSE(glIsSampler(0));
}

TEST_F(Textures, FailedFilesRaiseTheirErrorAndLeaveNoTexture) {
  fixtures::TgaSpec rle;
  rle.Type = 10;
  rle.Width = 2;
  rle.Height = 1;
  Bytes rleOverrun = fixtures::TgaHeader(rle);
  // Packet 0x85 has the run bit set and a count of 5 + 1 = 6 pixels, but the image holds 2.
  rleOverrun.insert(rleOverrun.end(), {0x85, 1, 2, 3});
  Bytes badMagic = fixtures::Dds("DXT1", 4, 4, 1, 8);
  // Changing the first byte breaks the magic, so the header check fails.
  badMagic[0] = 'd';
  // A directory with an image name fails to open in the same way a missing file does.
  std::filesystem::create_directories(FDir / "folder.png");
  // Cutting 20 bytes off a 4x4 RGB PNG ends the stream early.
  Bytes png = fixtures::EncodePng(4, 4, 3, Bytes(48, 1));
  png.resize(png.size() - 20);

  const struct {
    const char* Name;
    std::optional<Bytes> File;  // nothing: the file does not exist
    std::string Message;        // the whole message, or its beginning when it ends with "*"
  } cases[] = {
      {"missing.png", std::nullopt, "Cannot open file *"},
      {"folder.png", std::nullopt, "Cannot open file *"},
      {"magic.dds", badMagic, "不正なDDSヘッダ"},
      {"dx10.dds", fixtures::Dds("DX10", 4, 4, 1, 16), "未対応のFOURCC"},
      {"short.dds", fixtures::Dds("DXT1", 16, 16, 5, 100), SReadError},
      {"zero.dds", fixtures::Dds("DXT1", 0, 16, 1, 100), SInvalidImageSize},
      {"sixteen.tga", Tga3x2(16),
       "テクスチャとなるビットマップ画像は24bitか32bitである必要があります"},
      {"grey.tga",
       [] {
         Bytes b = Tga3x2(24);
         // Header byte 2 is the TGA image type; 3 is uncompressed greyscale, which the reader
         // refuses.
         b[2] = 3;
         return b;
       }(),
       "Not supported."},
      {"short.tga",
       [] {
         Bytes b = Tga3x2(24);
         // One pixel byte short of 18, so the read fails.
         b.pop_back();
         return b;
       }(),
       SReadError},
      {"overrun.tga", rleOverrun, STGAPacketPastImage},
      {"cut.png", png, "Stream read error*"},
  };
  for (const auto& c : cases) {
    // Cases without bytes use a bare path: one that does not exist, or the directory made above.
    const std::string path = c.File ? File(c.Name, *c.File) : (FDir / c.Name).string();
    try {
      TTexture::CreateFromFile(0, path);
      ADD_FAILURE() << c.Name << ": nothing thrown";
    } catch (const Exception& e) {
      const std::string what = e.what();
      // rfind(prefix, 0) == 0 tests whether the message starts with the text before the "*".
      if (c.Message.back() == '*')
        EXPECT_EQ(what.rfind(c.Message.substr(0, c.Message.size() - 1), 0), 0u)
            << c.Name << ": " << what;
      else
        EXPECT_EQ(what, c.Message) << c.Name;
    }
    // Checked after every case, so each failure is shown to clean up its own texture.
    EXPECT_TRUE(NoTextureNames()) << c.Name;
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace

namespace {

// Runs AWork on a thread of its own, where no GL context is current, and returns what it gave or
// the message of what it threw.
template <typename TWork>
auto OnThreadWithoutContext(TWork AWork) {
  // The result stays empty when AWork throws. The worker captures by reference, and join comes
  // before the return, so those references never outlive it. Only Exception is caught.
  std::optional<decltype(AWork())> result;
  std::string error;
  bool contextless = false;
  std::thread worker([&] {
    // The current context is per thread, so a new thread starts with none; this is checked on the
    // worker itself.
    contextless = SDL_GL_GetCurrentContext() == nullptr;
    try {
      result.emplace(AWork());
    } catch (const Exception& e) {
      error = e.what();
    }
  });
  worker.join();
  EXPECT_TRUE(contextless);
  // The error string is empty when AWork returned.
  return std::make_pair(std::move(result), error);
}

// Files decoded on a thread without a GL context and uploaded afterwards give the pixels their
// bytes hold: TGA (bottom-up rows, 24 and 32 bits), BMP and PNG (also under sphere names), and
// DDS with its mip chain as stored, by extension and by magic.
TEST_F(Textures, FilesDecodedWithoutAContextUploadAsTheirBytesSay) {
  TBitmap bmp(3, 2, pf24bit);
  for (int r = 0; r < 2; ++r)
    for (int i = 0; i < 9; ++i) bmp.ScanLine(r)[i] = std::uint8_t(50 * r + 5 * i);
  // Expected texels, BGRA, top row first.
  Bytes bmpTexels;
  // Same bitmap as before. The expected texels are its rows top first, its bytes as stored plus
  // alpha 255.
  for (int r = 0; r < 2; ++r)
    for (int x = 0; x < 3; ++x)
      bmpTexels.insert(bmpTexels.end(), {bmp.ScanLine(r)[3 * x], bmp.ScanLine(r)[3 * x + 1],
                                         bmp.ScanLine(r)[3 * x + 2], 255});
  // The TGA's stored rows are 1..18 for 24 bits, 1..24 for 32; the first stored row is the bottom.
  auto tgaTexels = [](int ABits) {
    // Walks stored row 1 first, because the first stored row is the picture's bottom. at is the
    // pixel's byte offset and file bytes start at 1: for 24 bits, row 1 x 0 gives at = 9 and texel
    // 10, 11, 12, 255.
    const int bytes = ABits / 8;
    Bytes out;
    for (int row : {1, 0})
      for (int x = 0; x < 3; ++x) {
        const int at = (row * 3 + x) * bytes;
        out.insert(out.end(), {std::uint8_t(at + 1), std::uint8_t(at + 2), std::uint8_t(at + 3),
                               std::uint8_t(bytes == 4 ? at + 4 : 255)});
      }
    return out;
  };
  const Bytes png = fixtures::EncodePng(2, 1, 4, {255, 0, 0, 0, 9, 8, 7, 200});
  const struct {
    const char* Name;
    Bytes File;
    int Width, Height;
    Bytes Texels;  // BGRA top row first; empty for DDS
    std::vector<std::size_t> LevelBytes;
  } cases[] = {
      {"a.tga", Tga3x2(24), 3, 2, tgaTexels(24), {}},
      {"b.TGA", Tga3x2(32), 3, 2, tgaTexels(32), {}},
      {"toon01.bmp", bmp.SaveToBytes(), 3, 2, bmpTexels, {}},
      {"metal.sph", bmp.SaveToBytes(), 3, 2, bmpTexels, {}},
      {"face.png", png, 2, 1, {0, 0, 255, 0, 7, 8, 9, 200}, {}},
      {"t.dds", fixtures::Dds("DXT1", 8, 8, 4, 32 + 8 + 8 + 8), 8, 8, {}, {32, 8, 8, 8}},
      {"gloss.spa", fixtures::Dds("DXT5", 4, 4, 1, 16), 4, 4, {}, {16}},
  };
  for (const auto& c : cases) {
    const std::string path = File(c.Name, c.File);
    // Decoding runs on the worker; the upload below runs on this thread, where the fixture's
    // context is current.
    auto [image, error] = OnThreadWithoutContext([&] { return DecodeImageFile(path); });
    ASSERT_TRUE(image) << c.Name << ": " << error;
    // Only DDS data decodes to TDDSFile; every other case decodes to the other alternative.
    EXPECT_EQ(std::holds_alternative<TDDSFile>(*image), !c.LevelBytes.empty()) << c.Name;
    auto t = TTexture::CreateFromImage(0, *image);
    EXPECT_EQ(Level(0, GL_TEXTURE_WIDTH), c.Width) << c.Name;
    EXPECT_EQ(Level(0, GL_TEXTURE_HEIGHT), c.Height) << c.Name;
    if (c.LevelBytes.empty()) {
      EXPECT_EQ(ReadBgra(c.Width, c.Height), c.Texels) << c.Name;
      continue;
    }
    // Each level's bytes must match the file slice at the running offset, starting after the
    // 128-byte header.
    std::size_t offset = 128;
    for (std::size_t i = 0; i < c.LevelBytes.size(); ++i) {
      Bytes stored(c.LevelBytes[i]);
      EXPECT_EQ(Level(GLint(i), GL_TEXTURE_COMPRESSED_IMAGE_SIZE), GLint(stored.size()));
      glGetCompressedTexImage(GL_TEXTURE_2D, GLint(i), stored.data());
      EXPECT_EQ(Bytes(c.File.begin() + offset, c.File.begin() + offset + stored.size()), stored)
          << c.Name << " level " << i;
      offset += c.LevelBytes[i];
    }
    // Again, no level past the declared chain.
    EXPECT_EQ(Level(GLint(c.LevelBytes.size()), GL_TEXTURE_WIDTH), 0) << c.Name;
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The decode throws the file's and the reader's errors with the messages the whole load gives;
// a 16-bit TGA decodes and only its upload refuses it. Nothing becomes a texture.
TEST_F(Textures, DecodeErrorsOnAnyThreadCarryTheLoadsMessages) {
  Bytes badMagic = fixtures::Dds("DXT1", 4, 4, 1, 8);
  badMagic[0] = 'd';
  Bytes shortTga = Tga3x2(24);
  shortTga.pop_back();
  const struct {
    const char* Name;
    std::optional<Bytes> File;
    std::string Message;  // ends with "*": its beginning
  } cases[] = {
      {"missing.png", std::nullopt, "Cannot open file *"},
      {"magic.dds", badMagic, "不正なDDSヘッダ"},
      {"dx10.dds", fixtures::Dds("DX10", 4, 4, 1, 16), "未対応のFOURCC"},
      {"short.tga", shortTga, SReadError},
      {"text.png", Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'},
       std::string(SReadError) + ": *"},
  };
  // The same rule as before: a trailing "*" makes the message a prefix, otherwise the text must
  // match exactly.
  auto matches = [](const std::string& AWhat, const std::string& AMessage) {
    return AMessage.back() == '*' ? AWhat.rfind(AMessage.substr(0, AMessage.size() - 1), 0) == 0
                                  : AWhat == AMessage;
  };
  for (const auto& c : cases) {
    const std::string path = c.File ? File(c.Name, *c.File) : (FDir / c.Name).string();
    auto [image, error] = OnThreadWithoutContext([&] { return DecodeImageFile(path); });
    EXPECT_FALSE(image) << c.Name;
    EXPECT_TRUE(matches(error, c.Message)) << c.Name << ": " << error;
    // The whole load on this thread says the same.
    try {
      TTexture::CreateFromFile(0, path);
      ADD_FAILURE() << c.Name;
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), error) << c.Name;
    }
  }
  const std::string sixteen = File("sixteen.tga", Tga3x2(16));
  // A 16-bit TGA decodes to a pf15bit bitmap; only CreateFromImage refuses it, with the
  // bitmap-format message.
  const auto decoded = OnThreadWithoutContext([&] { return DecodeImageFile(sixteen); });
  const std::optional<TDecodedImage>& image = decoded.first;
  ASSERT_TRUE(image) << decoded.second;
  EXPECT_EQ(std::get<TBitmap>(*image).PixelFormat(), pf15bit);
  EXPECT_TRUE(fixtures::ThrowsWith<Exception>([&] { TTexture::CreateFromImage(0, *image); },
                                              STextureBitmapFormat));
  // Neither the failed decodes nor the refused upload created a texture.
  EXPECT_TRUE(NoTextureNames());
}

}  // namespace
