/*
 * Builds the GPU objects behind drawing a PMX scene: vertex arrays that upload per-vertex data and
 * point the program's attributes at it, per-material meshes that load the main program's material
 * uniforms before each draw, a fixed ground square, and the bone overlay's line shapes. Each
 * vertex-array constructor binds itself, makes its buffers and attaches them while bound, then
 * unbinds, so the attribute setup is recorded in that array. TPmxMesh::DoRender draws nothing for
 * non-casting materials in pass 1 and adds an outline in pass 2 through DrawEdge. TBone rebuilds
 * its six points on every end change and writes them through a mapped buffer.
 */
#include "render/PmxRenderObjects.h"

#include <cstring>
#include <vector>

#include "math/VectorGeometry.h"
#include "math/VectorMath.h"

// ---- vertex arrays ------------------------------------------------------------------------------

TPmxVAO::TPmxVAO(TMainProgram* AProgram, const TPmx& APmx) {
  // Bound first so every SetPosition/SetTexCoord/... below is recorded in this array rather than
  // whichever was bound before.
  Bind();
  const size_t Count = static_cast<size_t>(APmx.VertexCount());
  std::vector<float> Positions(3 * Count), TexCoords(2 * Count), Normals(3 * Count),
      EdgeScales(Count), UV1(2 * Count);
  for (size_t I = 0; I < Count; ++I) {
    const TPmxVertex& V = *APmx.GetVertex(static_cast<int>(I));
    std::memcpy(&Positions[3 * I], V.Position.V, 3 * sizeof(float));
    TexCoords[2 * I] = V.UV.X;
    TexCoords[2 * I + 1] = V.UV.Y;
    std::memcpy(&Normals[3 * I], V.Normal.V, 3 * sizeof(float));
    EdgeScales[I] = V.MagnificationOfEdge;
    // Only the first additional UV set reaches the GPU; further sets are not uploaded.
    if (!V.AdditionalUV.empty()) {
      UV1[2 * I] = V.AdditionalUV[0].X;
      UV1[2 * I + 1] = V.AdditionalUV[0].Y;
    }
  }
  // Each attribute is pointed at its buffer right after the buffer is made, while it is bound.
  FPositionBuffer = NewBufferObject<float>(btArray, Positions, buDynamic);
  AProgram->SetPosition(FPositionBuffer);
  FTexCoordBuffer = NewBufferObject<float>(btArray, TexCoords, buDynamic);
  AProgram->SetTexCoord(FTexCoordBuffer);
  FNormalBuffer = NewBufferObject<float>(btArray, Normals, buDynamic);
  AProgram->SetNormal(FNormalBuffer);
  FEdgeScaleBuffer = NewBufferObject<float>(btArray, EdgeScales, buStatic);
  AProgram->SetEdgeScale(FEdgeScaleBuffer);
  FUV1Buffer = NewBufferObject<float>(btArray, UV1, buDynamic);
  AProgram->SetUV1(FUV1Buffer);
  // Unbinding keeps later buffer or attribute calls from altering this array.
  Unbind();
}

TBoneVAO::TBoneVAO(TBoneProgram* AProgram, std::span<const float> AVertices) {
  Bind();
  // Rewritten whenever the bone moves, every frame while a motion plays.
  FPositionBuffer = NewBufferObject<float>(btArray, AVertices, buDynamic);
  AProgram->SetPosition(FPositionBuffer);
  Unbind();
}

TSimpleVAO::TSimpleVAO(TMainProgram* AProgram, std::span<const float> AVertices,
                       std::span<const float> ATexCoords, std::span<const float> ANormals) {
  Bind();
  FPositionBuffer = NewBufferObject<float>(btArray, AVertices, buStatic);
  AProgram->SetPosition(FPositionBuffer);
  FTexCoordBuffer = NewBufferObject<float>(btArray, ATexCoords, buStatic);
  AProgram->SetTexCoord(FTexCoordBuffer);
  FNormalBuffer = NewBufferObject<float>(btArray, ANormals, buStatic);
  AProgram->SetNormal(FNormalBuffer);
  Unbind();
}

// ---- meshes -------------------------------------------------------------------------------------

namespace {

// Multiplying by 1 and adding 0 leaves a colour unchanged.
const TVector4f NeutralMul{{1, 1, 1, 1}}, NeutralAdd{{0, 0, 0, 0}};

}  // namespace

// The sphere mode is kept only when a sphere texture exists and the stored mode lies in
// smMultiply..smSubTexture; otherwise it becomes smNone and the sphere texture is dropped, so
// DoRender binds nothing on unit 3.
TPmxMesh::TPmxMesh(TMainProgram* AProgram, std::shared_ptr<IVertexArrayObject> AVAO,
                   std::span<const uint32_t> AIndices, TTexture* ATexture, TTexture* AToonTexture,
                   const TPmxMaterial* AMaterial, TTexture* ASphereTexture)
    : TMesh(AProgram, std::move(AVAO), AIndices, ATexture),
      FTwoSide(HasFlag(AMaterial->RenderFlags, rfTwoSide)),
      FSelfShadow(HasFlag(AMaterial->RenderFlags, rfSelfShadow)),
      FCastsShadow(HasFlag(AMaterial->RenderFlags, rfGroundShadow) ||
                   HasFlag(AMaterial->RenderFlags, rfShadowMapping)),
      FEdge(HasFlag(AMaterial->RenderFlags, rfEdge)),
      FSphereMode(ASphereTexture && AMaterial->SphereMode >= smMultiply &&
                          AMaterial->SphereMode <= smSubTexture
                      ? static_cast<int>(AMaterial->SphereMode)
                      : static_cast<int>(smNone)),
      FToonTexture(AToonTexture),
      FSphereTexture(FSphereMode != smNone ? ASphereTexture : nullptr),
      FBase(MaterialBaseState(*AMaterial)) {}

TMaterialMorphState TPmxMesh::CurrentState() const {
  // Falls back to the material's unmorphed state when no state list is set or the index is out of
  // range, e.g. FStateIndex -1 gives FBase.
  if (FStates && FStateIndex >= 0 && static_cast<size_t>(FStateIndex) < FStates->size())
    return (*FStates)[FStateIndex];
  return FBase;
}

void TPmxMesh::DoRender(const TMatrix4f& AMVPMatrix) {
  auto* Main = static_cast<TMainProgram*>(FProgram);
  // One shadow map serves the ground and the model: a material casting neither shadow stays out.
  const int Pass = Main->RenderPass();
  // Pass 1 is the depth pass into the shadow map.
  if (Pass == 1 && !FCastsShadow) return;
  const TMaterialMorphState State = CurrentState();
  if (FToonTexture) {
    // The toon ramp goes to unit 1 and the sphere map to unit 3; unit 2 is where the renderer
    // binds its shadow sampler.
    glActiveTexture(GL_TEXTURE1);
    FToonTexture->Bind(1);
  }
  if (FSphereTexture) {
    glActiveTexture(GL_TEXTURE3);
    FSphereTexture->Bind(3);
    // Unit 0 is made active again so the base texture bound by TMesh::DoRender lands there.
    glActiveTexture(GL_TEXTURE0);
  }
  Main->SetDiffuse(State.Diffuse);
  Main->SetSpecular(State.Specular);
  Main->SetShininess(State.Shininess);
  Main->SetAmbient(State.Ambient);
  Main->SetHasTexture(FTexture != nullptr);
  Main->SetHasToonTexture(FToonTexture != nullptr);
  Main->SetSelfShadow(FSelfShadow);
  Main->SetSphereMode(FSphereMode);
  Main->SetTextureTint(State.TextureMul, State.TextureAdd);
  Main->SetSphereTint(State.SphereMul, State.SphereAdd);
  Main->SetToonTint(State.ToonMul, State.ToonAdd);
  // Culling is off only for this draw and switched back on afterwards, which assumes the caller
  // had it enabled.
  if (FTwoSide) glDisable(GL_CULL_FACE);
  TMesh::DoRender(AMVPMatrix);
  if (FTwoSide) glEnable(GL_CULL_FACE);
  // An outline of no width or no opacity would only write depth.
  if (Pass == 2 && FEdge && State.EdgeSize > 0 && State.EdgeColor.W > 0)
    DrawEdge(AMVPMatrix, State);
}

void TPmxMesh::DrawEdge(const TMatrix4f& AMVPMatrix, const TMaterialMorphState& AState) {
  auto* Main = static_cast<TMainProgram*>(FProgram);
  // The edge pass changes how the program shades; ActivateRenderPass2 at the end puts back normal
  // shading for the next mesh.
  Main->ActivateEdgePass();
  Main->SetEdgeColor(AState.EdgeColor);
  Main->SetEdgeSize(AState.EdgeSize);
  // The cull state and face are saved here so the outline's front-face culling does not leak into
  // later draws.
  const GLboolean Culling = glIsEnabled(GL_CULL_FACE);
  GLint CullFace = GL_BACK;
  glGetIntegerv(GL_CULL_FACE_MODE, &CullFace);
  // Only the far side shows, around the silhouette, behind the material itself.
  glEnable(GL_CULL_FACE);
  glCullFace(GL_FRONT);
  TMesh::DoRender(AMVPMatrix);
  glCullFace(static_cast<GLenum>(CullFace));
  if (!Culling) glDisable(GL_CULL_FACE);
  Main->ActivateRenderPass2();
}

namespace {

// A 20 by 20 square at y = 0, corners at plus and minus 10 on X and Z, normals straight up.
constexpr float PlanePositions[] = {-10, 0, -10, 10, 0, -10, -10, 0, 10, 10, 0, 10};
constexpr float PlaneTexCoords[] = {0, 0, 1, 0, 0, 1, 1, 1};
constexpr float PlaneNormals[] = {0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0};
// Counter-clockwise seen from +Y: the front faces up.
constexpr uint32_t PlaneIndices[] = {0, 2, 1, 1, 2, 3};

}  // namespace

TPmxPlane::TPmxPlane(TMainProgram* AProgram)
    : TMesh(AProgram,
            std::make_shared<TSimpleVAO>(AProgram, PlanePositions, PlaneTexCoords, PlaneNormals),
            PlaneIndices, nullptr) {}

void TPmxPlane::DoRender(const TMatrix4f& AMVPMatrix) {
  auto* Main = static_cast<TMainProgram*>(FProgram);
  // A fixed green material: the ground has no textures of its own.
  Main->SetDiffuse(NewVector4f(0.2f, 0.5f, 0.3f, 1.0f));
  Main->SetSpecular(NewVector3f(1, 1, 1));
  Main->SetShininess(1.0f);
  Main->SetAmbient(NewVector3f(0.1f, 0.4f, 0.25f));
  Main->SetHasTexture(false);
  Main->SetHasToonTexture(false);
  // The ground receives the models' shadows.
  Main->SetSelfShadow(true);
  // What a model material left set must not reach the ground.
  Main->SetSphereMode(smNone);
  Main->SetTextureTint(NeutralMul, NeutralAdd);
  Main->SetToonTint(NeutralMul, NeutralAdd);
  TMesh::DoRender(AMVPMatrix);
}

// ---- bone overlay -------------------------------------------------------------------------------

const std::array<uint32_t, 24> TBone::LineIndices = {0, 1, 0, 2, 0, 3, 0, 4, 1, 2, 2, 4,
                                                     4, 3, 3, 1, 1, 5, 2, 5, 3, 5, 4, 5};

// Six points: 0 the base at APosition1, 1 to 4 a small square 0.01 behind it, 5 the tip at
// distance L. LineIndices joins base to each corner, the corners in a ring and each corner to the
// tip: 12 segments. The rotation turns -Z onto the bone's direction, e.g. from (0,0,0) to (0,2,0)
// gives L = 2 and puts the tip at (0,2,0).
std::array<float, 18> TBone::BuildVertices(const TVector3f& APosition1,
                                           const TVector3f& APosition2) {
  // The shape points along -Z from its base at the origin, 0.01 wide near the base.
  const float L = Distance3f(APosition1, APosition2);
  const TVector3f Local[6] = {{{0.0f, 0.0f, 0.0f}},      {{-0.01f, 0.01f, -0.01f}},
                              {{0.01f, 0.01f, -0.01f}},  {{-0.01f, -0.01f, -0.01f}},
                              {{0.01f, -0.01f, -0.01f}}, {{0.0f, 0.0f, -L}}};
  const TVector3f D = Normalized3f(Sub3f(APosition2, APosition1));
  const TQuaternion Q = QuaternionFromTo(TVec3f(0.0f, 0.0f, -1.0f), TVec3f(D));
  const TMatrix4f M = MulMatrix4f(QuaternionToMatrix4f(Q), TranslationMatrix4f(APosition1));
  std::array<float, 18> Out;
  for (int K = 0; K < 6; ++K) {
    const TVector3f P = TransformPoint3f(Local[K], M);
    Out[3 * K] = P.X;
    Out[3 * K + 1] = P.Y;
    Out[3 * K + 2] = P.Z;
  }
  return Out;
}

TBone::TBone(TBoneProgram* AProgram, const TVector3f& APosition1, const TVector3f& APosition2,
             const TVector4f& AColor)
    : FProgram(AProgram),
      FBoneVAO(nullptr),
      FVertexColorLocation(AProgram->GetUniformLocation("VertexColor")),
      FPosition1(APosition1),
      FPosition2(APosition2),
      FColor(AColor) {
  // FVAO owns the array; FBoneVAO points at the same object without owning it, so WriteVertices
  // can reach its position buffer.
  const std::array<float, 18> Vertices = BuildVertices(FPosition1, FPosition2);
  auto VAO = std::make_shared<TBoneVAO>(FProgram, Vertices);
  FBoneVAO = VAO.get();
  FVAO = std::move(VAO);
  // Made while the vertex array is bound, the element buffer becomes part of its state.
  FVAO->Bind();
  // The 24 indices never change, so the element buffer is static.
  FIndexBuffer = NewBufferObject<uint32_t>(btElementArray, LineIndices, buStatic);
  FVAO->Unbind();
}

void TBone::WriteVertices() {
  const std::array<float, 18> Vertices = BuildVertices(FPosition1, FPosition2);
  const std::shared_ptr<IBufferObject>& Buffer = FBoneVAO->PositionBuffer();
  // When mapping fails the write is skipped and the lines keep their previous shape.
  if (void* Storage = Buffer->Map(baWriteOnly)) {
    // 18 floats, 72 bytes: the same size the buffer was created with, so the whole shape is
    // replaced.
    std::memcpy(Storage, Vertices.data(), sizeof Vertices);
    Buffer->Unmap();
  }
}

void TBone::SetPosition1(const TVector3f& AValue) {
  FPosition1 = AValue;
  WriteVertices();
}

void TBone::SetPosition2(const TVector3f& AValue) {
  FPosition2 = AValue;
  WriteVertices();
}

// Sets both ends with a single upload, where calling both single-end setters would upload twice.
void TBone::SetPositions(const TVector3f& APosition1, const TVector3f& APosition2) {
  FPosition1 = APosition1;
  FPosition2 = APosition2;
  WriteVertices();
}

void TBone::DoRender(const TMatrix4f& AMVPMatrix) {
  FProgram->SetMVPMatrix(AMVPMatrix);
  FProgram->SetVertexColor(FColor);
  FVAO->Bind();
  glLineWidth(1.5f);
  // Depth testing is off so the lines show through the model; it and the line width are restored
  // afterwards.
  glDisable(GL_DEPTH_TEST);
  glDrawElements(GL_LINES, static_cast<GLsizei>(LineIndices.size()), GL_UNSIGNED_INT, nullptr);
  glEnable(GL_DEPTH_TEST);
  glLineWidth(1.0f);
  // Unbinds the array so later GL calls cannot change it.
  glBindVertexArray(0);
}
