// Files dropped on the viewer's window through the X server's drag and drop (XDND), and the older
// model and pose formats (PMD, VPD) from the command line: the real viewer under Xvfb, judged by
// the scene files Ctrl+S saves and by screenshots. Fixtures are written with the formats' writers.
#include <sys/stat.h>

#include <cmath>

#include "formats/PmdWriter.h"
#include "formats/PmxWriter.h"
#include "formats/VpdWriter.h"
#include "math/VectorGeometry.h"
#include "tests/shell/e2e/ViewerE2E.h"
#include "tests/shell/e2e/XdndDrop.h"

using namespace viewer_e2e;

namespace {

// ---- Fixtures: boxes as files hold them (file units, the file's left-handed frame) ----

struct TMeshVertex {
  TVector3f Position, Normal;
  int Bone0, Bone1;
  int Weight;  // percent on Bone0
};

// Percent on the first bone of a blended vertex: exact in binary (0.75), and a weight given to
// the wrong bone shows.
constexpr int kBlendWeight = 75;

struct TMesh {
  std::vector<TMeshVertex> Vertices;
  std::vector<int> Faces;  // three vertex indices per triangle, in the file's order
  // A box [AX0, AX1] x [AY0, AY1] x [AZ0, AZ1], each side with its own four vertices and normal;
  // the vertices at X = ABlendX (if any) lean on ABone by kBlendWeight and on ABlendBone.
  void AddBox(float AX0, float AY0, float AZ0, float AX1, float AY1, float AZ1, int ABone,
              float ABlendX = NAN, int ABlendBone = 0) {
    const float Lo[3] = {AX0, AY0, AZ0}, Hi[3] = {AX1, AY1, AZ1};
    for (int Axis = 0; Axis < 3; ++Axis)
      for (int Side = 0; Side < 2; ++Side) {
        const int U = (Axis + 1) % 3, V = (Axis + 2) % 3;
        const int First = static_cast<int>(Vertices.size());
        for (int Corner = 0; Corner < 4; ++Corner) {
          float P[3], N[3] = {0, 0, 0};
          P[Axis] = Side ? Hi[Axis] : Lo[Axis];
          P[U] = (Corner == 1 || Corner == 2) ? Hi[U] : Lo[U];
          P[V] = Corner >= 2 ? Hi[V] : Lo[V];
          N[Axis] = Side ? 1.0f : -1.0f;
          const bool Blend = P[0] == ABlendX;
          Vertices.push_back({NewVector3f(P[0], P[1], P[2]), NewVector3f(N[0], N[1], N[2]), ABone,
                              Blend ? ABlendBone : ABone, Blend ? kBlendWeight : 100});
        }
        // Seen from outside, the left-handed file frame's front faces turn clockwise.
        if (Side)
          Faces.insert(Faces.end(), {First, First + 1, First + 2, First, First + 2, First + 3});
        else
          Faces.insert(Faces.end(), {First, First + 2, First + 1, First, First + 3, First + 2});
      }
  }
};

struct TColour {
  float R, G, B;
};

// A bone in the file's frame; Parent and Tail -1 for none.
struct TBoneSpec {
  const char* Name;
  float X, Y, Z;
  int Parent, Tail;
  bool Moves;  // can be translated
};

// The mesh as a PMX model with one material of the colour, written in the file's frame.
void WritePmx(const fs::path& APath, const char* AName, const std::vector<TBoneSpec>& ABones,
              const TMesh& AMesh, TColour AColour) {
  TPmxBuilder B;
  B.Settings.FileFrame = true;
  B.ModelNameJp = AName;
  for (const TBoneSpec& S : ABones) {
    TPmxBoneFlags Flags =
        FlagBit(bfCanRotate) | FlagBit(bfConnection) | FlagBit(bfDisplay) | FlagBit(bfCanOperate);
    if (S.Moves) Flags |= FlagBit(bfCanTranslate);
    const int I = B.AddBone(S.Name, NewVector3f(S.X, S.Y, S.Z), S.Parent, Flags);
    B.Bones[I].ConnectionBoneIndex = S.Tail;
  }
  for (const TMeshVertex& V : AMesh.Vertices)
    if (V.Weight == 100)
      B.AddVertex(V.Position, V.Normal, PmxFloat2{0, 0}, V.Bone0);
    else
      B.AddVertexBDEF2(V.Position, V.Bone0, V.Bone1, V.Weight / 100.0f, V.Normal);
  for (std::size_t I = 0; I < AMesh.Faces.size(); I += 3)
    B.AddTriangle(AMesh.Faces[I], AMesh.Faces[I + 1], AMesh.Faces[I + 2]);
  TPmxMaterial& M = B.Materials[B.AddMaterial("", static_cast<int32_t>(AMesh.Faces.size()))];
  M.Diffuse = NewVector4f(AColour.R, AColour.G, AColour.B, 1);
  M.Ambient = NewVector3f(0.5f * AColour.R, 0.5f * AColour.G, 0.5f * AColour.B);
  M.RenderFlags = static_cast<TPmxRenderFlags>(M.RenderFlags | FlagBit(rfEdge));
  B.SaveToFile(APath.string());
}

// The same as a PMD model: bones of the kinds that mean the same flags, the tail 0 for none.
void WritePmd(const fs::path& APath, const char* AName, const std::vector<TBoneSpec>& ABones,
              const TMesh& AMesh, TColour AColour) {
  TPmdBuilder B;
  B.Model.Name = AName;
  for (const TBoneSpec& S : ABones)
    B.AddBone(S.Name, NewVector3f(S.X, S.Y, S.Z),
              S.Parent < 0 ? PmdNoBone : static_cast<uint16_t>(S.Parent),
              S.Moves ? pbkRotateMove : pbkRotate, static_cast<uint16_t>(S.Tail < 0 ? 0 : S.Tail));
  for (const TMeshVertex& V : AMesh.Vertices)
    B.AddVertex(V.Position, static_cast<uint16_t>(V.Bone0), static_cast<uint16_t>(V.Bone1),
                static_cast<uint8_t>(V.Weight), V.Normal);
  for (std::size_t I = 0; I < AMesh.Faces.size(); I += 3)
    B.AddTriangle(static_cast<uint16_t>(AMesh.Faces[I]), static_cast<uint16_t>(AMesh.Faces[I + 1]),
                  static_cast<uint16_t>(AMesh.Faces[I + 2]));
  TPmdMaterial& M = B.Model.Materials[B.AddMaterial(static_cast<uint32_t>(AMesh.Faces.size()))];
  M.Diffuse = NewVector4f(AColour.R, AColour.G, AColour.B, 1);
  M.Ambient = NewVector3f(0.5f * AColour.R, 0.5f * AColour.G, 0.5f * AColour.B);
  WriteBytesToFile(APath.string(), B.Build());
}

// A block 0.4 m wide and 0.8 m tall on its centre bone, 1 m above the ground (in view of the
// walking start, 2 m in front of it).
void WriteBlock(const fs::path& APath, TColour AColour) {
  TMesh Mesh;
  Mesh.AddBox(-2, 10, -2, 2, 18, 2, 0);
  WritePmx(APath, "", {{"センター", 0, 0, 0, -1, -1, true}}, Mesh, AColour);
}

// Colours the materials are given, told apart in the pictures by which channels stand out.
constexpr TColour kRed{0.9f, 0.1f, 0.1f}, kBlue{0.1f, 0.15f, 0.9f}, kYellow{0.9f, 0.8f, 0.1f},
    kMagenta{0.8f, 0.1f, 0.8f};

bool Reddish(const e2e::TRgb& C) {
  return C[0] > C[1] + 60 && C[0] > C[2] + 60 && std::abs(C[1] - C[2]) < 40;
}
bool Bluish(const e2e::TRgb& C) {
  return C[2] > C[0] + 60 && C[2] > C[1] + 60;
}
bool Yellowish(const e2e::TRgb& C) {
  return C[0] > C[2] + 60 && C[1] > C[2] + 60 && std::abs(C[0] - C[1]) < 50;
}
bool Magentaish(const e2e::TRgb& C) {
  return C[0] > C[1] + 60 && C[2] > C[1] + 60 && std::abs(C[0] - C[2]) < 50;
}

// The [[model]] tables of a saved scene file: each one's file and motions as written.
struct TSavedModel {
  std::string File, Motions;
  bool operator==(const TSavedModel&) const = default;
};
std::ostream& operator<<(std::ostream& AOut, const TSavedModel& AModel) {
  return AOut << "{" << AModel.File << ", " << AModel.Motions << "}";
}

std::vector<TSavedModel> SavedModels(const fs::path& AScene) {
  std::ifstream In(AScene);
  std::vector<TSavedModel> Models;
  auto Value = [](const std::string& ALine, const std::string& AKey) {
    return ALine.rfind(AKey + " = ", 0) == 0 ? ALine.substr(AKey.size() + 3) : std::string();
  };
  for (std::string Line; std::getline(In, Line);) {
    if (Line == "[[model]]") Models.emplace_back();
    if (Models.empty()) continue;
    if (!Value(Line, "file").empty()) Models.back().File = Value(Line, "file");
    if (!Value(Line, "motions").empty()) Models.back().Motions = Value(Line, "motions");
  }
  return Models;
}

// The file's inode, 0 when there is none.
ino_t Inode(const fs::path& APath) {
  struct stat Status;
  return stat(APath.c_str(), &Status) == 0 ? Status.st_ino : 0;
}

// Presses Ctrl+S (with whatever else is held) and waits for the scene file to be written anew: the
// viewer writes a new file beside it and renames it over the old one, so the inode changes. (The
// file is not removed first: a dropped scene file may not have been read yet.)
bool SaveSceneTo(TViewer& AViewer, const fs::path& AScene) {
  const ino_t Before = Inode(AScene);
  AViewer.Focus();
  Xdo("key ctrl+s");
  return e2e::WaitFor(
      [&] {
        const ino_t Now = Inode(AScene);
        return Now != 0 && Now != Before;
      },
      10s);
}

// One drop after the other on the same window, each followed by Ctrl+S and a screenshot.
struct TDropStep {
  const char* File;                 // dropped
  bool Shift;                       // held during the drop
  const char* Saved;                // the scene file Ctrl+S writes afterwards
  std::vector<TSavedModel> Models;  // the [[model]] tables it holds
  std::vector<bool (*)(const e2e::TRgb&)> Drawn, Gone;
};

// A scene of two blocks (red at the left with a motion, magenta at the right); the red one is
// selected. A model dropped takes the selected one's place, its placement and motions; with Shift
// held it joins the scene and is selected; a motion goes to the selected model; a scene file
// opens in place of the scene, and Ctrl+S then saves to it.
TEST_F(ViewerEndToEndTest, FilesDroppedOnTheWindowReplaceOrAddModelsTakeMotionsAndOpenScenes) {
  const fs::path Dir = FRoot / "ドロップ files";
  fs::create_directories(Dir);
  WriteBlock(Dir / "red.pmx", kRed);
  WriteBlock(Dir / "magenta.pmx", kMagenta);
  WriteBlock(Dir / "青い 箱.pmx", kBlue);
  WriteBlock(Dir / "yellow #1.pmx", kYellow);
  TVmdBuilder Sway, Raise;
  Sway.AddBoneKey("センター", 0, NewVector3f(0, 0.1f, 0));
  Sway.SaveToFile((Dir / "sway.vmd").string());
  Raise.AddBoneKey("センター", 0, NewVector3f(0, 0.3f, 0));
  Raise.SaveToFile((Dir / "raise 上.vmd").string());
  std::ofstream(Dir / "duet.toml") << "[[model]]\nfile = \"red.pmx\"\nmotions = [\"sway.vmd\"]\n"
                                      "at = [-8, 0, 0]\n\n[[model]]\nfile = \"magenta.pmx\"\n"
                                      "at = [8, 0, 0]\n";
  std::ofstream(Dir / "solo.toml") << "[[model]]\nfile = \"magenta.pmx\"\n";

  TViewer V(kBin / "quenlor", FRoot / "work", {}, {(Dir / "duet.toml").string()});
  const std::string Window = V.FindMainWindow();
  ASSERT_FALSE(Window.empty()) << V.Stderr();
  const TPixels Start = ReadBmp(V.ScreenShot());
  EXPECT_GT(Count(Start, Reddish), 1000);
  EXPECT_GT(Count(Start, Magentaish), 1000);

  const TDropStep Steps[] = {
      {"青い 箱.pmx",
       false,
       "duet.toml",
       {{"\"青い 箱.pmx\"", "[\"sway.vmd\"]"}, {"\"magenta.pmx\"", ""}},
       {Bluish, Magentaish},
       {Reddish, Yellowish}},
      {"yellow #1.pmx",
       true,
       "duet.toml",
       {{"\"青い 箱.pmx\"", "[\"sway.vmd\"]"}, {"\"magenta.pmx\"", ""}, {"\"yellow #1.pmx\"", ""}},
       {Bluish, Magentaish, Yellowish},
       {Reddish}},
      {"raise 上.vmd",
       false,
       "duet.toml",
       {{"\"青い 箱.pmx\"", "[\"sway.vmd\"]"},
        {"\"magenta.pmx\"", ""},
        {"\"yellow #1.pmx\"", "[\"raise 上.vmd\"]"}},
       {Bluish, Magentaish, Yellowish},
       {Reddish}},
      {"solo.toml",
       false,
       "solo.toml",
       {{"\"magenta.pmx\"", ""}},
       {Magentaish},
       {Reddish, Bluish, Yellowish}},
  };
  for (const TDropStep& Step : Steps) {
    SCOPED_TRACE(Step.File);
    if (Step.Shift) {
      V.Focus();
      Xdo("keydown shift");
    }
    EXPECT_EQ(e2e::DropFiles(Window, {Dir / Step.File}), "");
    // Saved while Shift is still held: the drop was handled before the save and the release.
    const bool Saved = SaveSceneTo(V, Dir / Step.Saved);
    if (Step.Shift) Xdo("keyup shift");
    ASSERT_TRUE(Saved) << V.Caption() << "\n" << V.Stderr();
    EXPECT_EQ(SavedModels(Dir / Step.Saved), Step.Models);
    const TPixels Shown = ReadBmp(V.ScreenShot());
    for (auto Colour : Step.Drawn) EXPECT_GT(Count(Shown, Colour), 1000);
    for (auto Colour : Step.Gone) EXPECT_EQ(Count(Shown, Colour), 0);
  }
  Xdo("key Escape");
  EXPECT_EQ(V.WaitForExit(), 0);
  EXPECT_EQ(V.Stderr(), "");
}

// ---- The older formats ----

// A puppet: a body and head on the centre bone, an upper arm and a forearm whose elbow end leans
// on both arm bones. File units, the file's frame.
const std::vector<TBoneSpec> kPuppetBones = {
    {"センター", 0, 0, 0, -1, -1, true},
    {"左腕", 2, 16, 0, 0, 2, false},
    {"左ひじ", 8, 16, 0, 1, -1, false},
};
TMesh PuppetMesh() {
  TMesh M;
  M.AddBox(-2, 10, -1, 2, 17, 1, 0);
  M.AddBox(-1.2f, 17.5f, -1.2f, 1.2f, 20, 1.2f, 0);
  M.AddBox(2, 15.3f, -0.7f, 8, 16.7f, 0.7f, 1);
  M.AddBox(8, 15.4f, -0.6f, 12, 16.6f, 0.6f, 2, 8, 1);
  return M;
}
constexpr TColour kPuppetColour{0.9f, 0.45f, 0.2f};

// The pose in the file's frame: the body moved aside and back, the arm lowered about Z, the elbow
// bent about Y.
struct TPoseKey {
  const char* Bone;
  TVector3f Position;
  TVector4f Rotation;
};
std::vector<TPoseKey> PuppetPose() {
  return {{"センター", NewVector3f(1.5f, 0, 2), NewVector4f(0, 0, 0, 1)},
          {"左腕", NewVector3f(0, 0, 0), NewVector4f(0, 0, std::sin(-0.45f), std::cos(-0.45f))},
          {"左ひじ", NewVector3f(0, 0, 0), NewVector4f(0, std::sin(0.35f), 0, std::cos(0.35f))}};
}

// A PMD model with a VPD pose shows as the same puppet written as PMX with a motion of one key per
// bone; dropped on a window that shows something else, the PMD takes its place, and a VPD dropped
// after it poses it the same.
TEST_F(ViewerEndToEndTest, APmdPosedByAVpdShowsAsThePmxWithTheSameKeysFromTheCommandLineOrDropped) {
  const fs::path Dir = FRoot / "古い 形式";
  fs::create_directories(Dir);
  WritePmx(Dir / "puppet.pmx", "人形", kPuppetBones, PuppetMesh(), kPuppetColour);
  WritePmd(Dir / "人形 puppet.pmd", "人形", kPuppetBones, PuppetMesh(), kPuppetColour);
  WriteBlock(Dir / "block.pmx", kBlue);
  TVpdBuilder Pose;
  Pose.ModelName = "人形.osm";
  TVmdBuilder Motion;
  Motion.FileFrame = true;
  for (const TPoseKey& K : PuppetPose()) {
    Pose.AddBone(K.Bone, K.Position, K.Rotation);
    Motion.AddBoneKey(K.Bone, 0, K.Position, K.Rotation);
  }
  Pose.SaveToFile((Dir / "ポーズ.vpd").string());
  Motion.SaveToFile((Dir / "pose.vmd").string());

  auto Picture = [&](const char* AName, const std::vector<std::string>& AArgs) {
    TViewer V(kBin / "quenlor", FRoot / AName, {}, AArgs);
    EXPECT_FALSE(V.FindMainWindow().empty()) << V.Stderr();
    TPixels P = ReadBmp(V.ScreenShot());
    Xdo("key Escape");
    EXPECT_EQ(V.WaitForExit(), 0);
    EXPECT_EQ(V.Stderr(), "");
    return P;
  };
  const TPixels Reference =
      Picture("pmx", {(Dir / "puppet.pmx").string(), (Dir / "pose.vmd").string()});
  ASSERT_EQ(Reference.Width, 960);
  auto Puppet = [](const e2e::TRgb& C) { return C[0] > C[2] + 60 && C[1] > C[2] + 20; };
  EXPECT_GT(Count(Reference, Puppet), 1000);
  EXPECT_EQ(e2e::DifferentPixels(
                Picture("pmd", {(Dir / "人形 puppet.pmd").string(), (Dir / "ポーズ.vpd").string()}),
                Reference),
            0);

  TViewer V(kBin / "quenlor", FRoot / "drop", {}, {(Dir / "block.pmx").string()});
  const std::string Window = V.FindMainWindow();
  ASSERT_FALSE(Window.empty()) << V.Stderr();
  EXPECT_GT(Count(ReadBmp(V.ScreenShot()), Bluish), 1000);
  EXPECT_EQ(e2e::DropFiles(Window, {Dir / "人形 puppet.pmd"}), "");
  const TPixels Rest = ReadBmp(V.ScreenShot());
  EXPECT_EQ(Count(Rest, Bluish), 0);
  EXPECT_GT(Count(Rest, Puppet), 1000);
  EXPECT_GT(e2e::DifferentPixels(Rest, Reference), 1000) << "the pose shows";
  EXPECT_EQ(e2e::DropFiles(Window, {Dir / "ポーズ.vpd"}), "");
  EXPECT_EQ(e2e::DifferentPixels(ReadBmp(V.ScreenShot()), Reference), 0);
  Xdo("key Escape");
  EXPECT_EQ(V.WaitForExit(), 0);
  EXPECT_EQ(V.Stderr(), "");
}

}  // namespace
